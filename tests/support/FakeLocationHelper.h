// A content-location helper shaped as the TV application's channel model serves it:
// icons of kinds 7 (a fixed default logo) and 8 (the given picture, kept as it is) only;
// none for GetIconByName and GetFormat; GetIconByDIB hands the bitmap back as the image;
// text and object settings stored in a map. Every call is recorded ("SetSetting name=value",
// "GetIcon 7", ...) for the test to read. Any thread may call.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeLocationHelper
    : public CImplements1<IVelmoraContentLocationHelper, CVIDTemplate<GID_IVelmoraContentLocationHelper>,
                          CVelmoraObject> {
 public:
  // The image GetIcon(7) answers (null: none).
  VVelmoraImage defaultLogo;

  int DelegateEvent(IVelmoraEvent* event) override {
    Record("DelegateEvent");
    std::lock_guard<std::mutex> g(m_lock);
    m_events.emplace_back(event);
    return 0;
  }
  VVelmoraObject GetDefaultThumbGenerator() override {
    Record("GetDefaultThumbGenerator");
    return VVelmoraObject();
  }
  VVelmoraImage GetIcon(ELocationHelperIcon kind, IVelmoraImage* picture) override {
    Record("GetIcon " + std::to_string(int(kind)));
    if (kind == eIconDefaultLogo) return defaultLogo;
    if (kind == eIconFramedPicture) return VVelmoraImage(picture);
    return VVelmoraImage();
  }
  VVelmoraImage GetIconByName(const char16_t* name) override {
    Record("GetIconByName " + velmora::U16ToUtf8ForPrint(name ? std::u16string_view(name) : std::u16string_view()));
    return VVelmoraImage();
  }
  VVelmoraImage GetIconByDIB(IVelmoraDIB* dib) override {
    Record("GetIconByDIB");
    return VVelmoraImage(dib);
  }
  VUString GetFormat(IUString*) override {
    Record("GetFormat");
    return VUString();
  }
  int SetSetting(IUString* name, IUString* value) override {
    Record("SetSetting " + Text(name) + "=" + Text(value));
    std::lock_guard<std::mutex> g(m_lock);
    m_texts[Text(name)] = Text(value);
    return 0;
  }
  int SetDataSetting(IUString* name, IVelmoraObject* value) override {
    Record("SetDataSetting " + Text(name));
    std::lock_guard<std::mutex> g(m_lock);
    m_data[Text(name)] = VVelmoraObject(value);
    return 0;
  }
  VVelmoraObject GetDataSetting(IUString* name) override {
    Record("GetDataSetting " + Text(name));
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_data.find(Text(name));
    return it == m_data.end() ? VVelmoraObject() : it->second;
  }

  // Test side.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  // The events delivered, in order.
  std::vector<VVelmoraEvent> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  // A text setting ("" and false when never set).
  bool TextSetting(const std::string& name, std::string* value) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_texts.find(name);
    if (it == m_texts.end()) return false;
    if (value) *value = it->second;
    return true;
  }
  VVelmoraObject DataSetting(const std::string& name) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_data.find(name);
    return it == m_data.end() ? VVelmoraObject() : it->second;
  }
  void PutDataSetting(const std::string& name, IVelmoraObject* value) {
    std::lock_guard<std::mutex> g(m_lock);
    m_data[name] = VVelmoraObject(value);
  }

  static std::string Text(IUString* s) {
    return s ? velmora::U16ToUtf8ForPrint(std::u16string_view(s->m_pText, size_t(s->m_iLength))) : std::string("(null)");
  }

 private:
  void Record(std::string call) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(std::move(call));
  }

  std::mutex m_lock;
  std::vector<std::string> m_calls;
  std::map<std::string, std::string> m_texts;
  std::map<std::string, VVelmoraObject> m_data;
  std::vector<VVelmoraEvent> m_events;
};

}  // namespace velmora::test
