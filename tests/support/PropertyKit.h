// Test doubles around named skin properties:
//
//   RecordingListener  a property listener (415) that appends "who:name=value" to a shared
//                      log for each UpdateProperty and answers `answer`; onUpdate runs
//                      first (a listener that sets, posts or unlistens while it is told)
//   ValueText          a property value as text: "null", "s:<text>", "i:<n>", "bank{..}"
//                      (records in bank order), "obj" for other objects
//   StrValue, IntValue new string and integer values
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/TestText.h"

namespace velmora::test {

inline VVelmoraObject StrValue(const char16_t* text) { return VVelmoraObject(UStr(text).Object()); }

inline VVelmoraObject IntValue(int v) {
  VVelmoraInt i(VelmoraCreate);
  i->SetValue(v);
  return VVelmoraObject(i.Object());
}

inline std::string ValueText(IVelmoraObject* value) {
  if (!value) return "null";
  if (IVelmoraObject* s = value->QueryInterfaceID(GID_IUString))
    return "s:" + u8(UView(VelmoraFromObject<IUString>(s)));
  if (IVelmoraObject* i = value->QueryInterfaceID(GID_IVelmoraInt))
    return "i:" + std::to_string(VelmoraFromObject<IVelmoraInt>(i)->GetValue());
  if (VSmartBank bank = VSmartBank::Query(value)) {
    std::string out = "bank{";
    VVelmoraEnumerator keys = bank->EnumerateKeys(false), bodies = bank->EnumerateBodies(false);
    bool first = true;
    while (keys->Next() && bodies->Next()) {
      if (!first) out += ",";
      first = false;
      IVelmoraObject* k = keys->GetCurrent();
      out += (k ? u8(UView(VelmoraFromObject<IUString>(k->QueryInterfaceID(GID_IUString)))) : "?") + "=" +
             ValueText(bodies->GetCurrent());
    }
    return out + "}";
  }
  return "obj";
}

typedef std::shared_ptr<std::vector<std::string>> TCallLog;
inline TCallLog NewLog() { return std::make_shared<std::vector<std::string>>(); }

class RecordingListener : public CImplements1<IVelmoraMobilePropertyListener,
                                              CVIDTemplate<GID_IVelmoraMobilePropertyListener>, CSimpleVelmoraObject> {
 public:
  RecordingListener(std::string who, TCallLog log) : m_who(std::move(who)), m_log(std::move(log)) {}
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    if (onUpdate) onUpdate(name, value);
    m_log->push_back(m_who + ":" + u8(UView(name)) + "=" + ValueText(value));
    return answer;
  }
  std::function<void(IUString*, IVelmoraObject*)> onUpdate;
  int answer = 0;

 private:
  std::string m_who;
  TCallLog m_log;
};
typedef Var<RecordingListener> VRecordingListener;

inline VRecordingListener NewListener(const std::string& who, const TCallLog& log) {
  return VRecordingListener(VelmoraNew<RecordingListener>(who, log));
}

}  // namespace velmora::test
