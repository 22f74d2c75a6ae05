// The desktop's secret service (Secret Service over D-Bus, through libsecret) as the
// engine's secret store (Engine/API/ISecretStore.h). Items carry the schema
// "org.velmora.Session" with one attribute, "domain" = the key, in the default
// collection; their label is "Velmora TV session (<key>)".
//
// Without a session bus or a secret service every call fails quietly (false / nothing);
// libsecret's error texts are dropped, since they may quote what was asked. Calls block
// on D-Bus; any thread.
#pragma once

#include <memory>

#include "Engine/API/ISecretStore.h"

namespace velmora::desktop {

std::shared_ptr<ISecretStore> MakeSecretServiceStore();

}  // namespace velmora::desktop
