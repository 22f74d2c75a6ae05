// The string classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/StringNumber.h"
#include "Engine/Core/VelmoraCodePageInfo.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Core/VelmoraStringConstructor.h"
#include "Engine/Linux/VelmoraStringConverter.h"

// Adds one row per string class to the registrar, each pairing an interface id with the class that
// serves it. A class added here needs its header included above.
void RegisterStringsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IStringConstructor, CVelmoraStringConstructor);
  VELMORA_REGISTER_MODULE(r, GID_IStringConverter, CVelmoraStringConverter);
  // CStringNumber names this same id as its main interface. Its subclass CStringFNumber names
  // GID_IStringFNumber and gets no row here.
  VELMORA_REGISTER_MODULE(r, GID_IStringNumber, CStringNumber);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraCodePageInfo, CVelmoraCodePageInfo);
  VELMORA_REGISTER_MODULE(r, GID_IStringComparator, CVelmoraStringComparator);
  VELMORA_REGISTER_MODULE(r, GID_IUStringComparator, CVelmoraUStringComparator);
  VELMORA_REGISTER_MODULE(r, GID_IUStringNoCaseComparator, CVelmoraUStringNoCaseComparator);
}
