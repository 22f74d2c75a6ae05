// CVelmoraMobilePlayerSettings (IVelmoraMobilePlayerSettings 388, listener facet 415,
// module "VelmoraMobilePlayerSettings"): the application's settings bank and its file.
//
// Defaults: the constructor makes the 42 properties of kDefaultCount in a fixed order
// (41 when no version service exists: "version" is then left out); strings, integers
// and one bank ("set-bank", string keys). The property manager keeps integers by value,
// so the ten "eq_fqN.position" bands, made from one integer object, change one by one.
//
// File: <properties><property name type value/>...<modulesettings/></properties> in the
// property manager's form, UTF-16LE (code page 1200) with escaped texts. The keys of
// velmora::settings::kMemoryOnlyKeys (password and session) are never written and are
// ignored when a file carries them: they live in memory only.
//
//   LoadSettings: 0 (the property manager's result); -1 when the file cannot be opened
//     for reading; the XML loader's negative code for a broken document. Only names the
//     bank defines are taken. The window's four edges are taken together, only when the
//     file names all four as the integers of a rectangle (right past left, bottom past
//     top, within 32767): otherwise the bank keeps the four it had (one log line says so
//     when the file named some). When the file's "version" is not the running build's (or
//     there is no version service, or no file), the version group is reset to the
//     running build afterwards. A missing file is never created. A file that is there
//     but does not load (cut short, overwritten, unreadable) is moved aside as
//     "<path>.damaged-<time>" (0600), one log line names it and the kept path is noted
//     for the screen (Engine/Common/SettingsNotice.h); the whole elements at
//     its start are recovered (RecoverWholeElements) and loaded as a file would be, the
//     result still the failure's. When it cannot be moved aside, SaveSettings refuses
//     that path for the life of the bank.
//   SaveSettings: the XML writer's result (0 or more); -1 without a file system, when the
//     file cannot be created, the property manager gives no document, or the data cannot
//     be put on the disk or in place. The document goes to "<path>.tmp" (mode 0600, a
//     planted link refused), is synced and then renamed over the path, so a failed or
//     interrupted save leaves the previous file whole. One save at a time (the bank's
//     lock); it may run on a worker thread while the main thread reads the bank.
//
// No other lock: everything but SaveSettings belongs to one thread.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobilePlayerSettings
    : public CImplements2<IVelmoraMobilePlayerSettings, CVIDTemplate<GID_IVelmoraMobilePlayerSettings>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // The number of default properties with a version service (one fewer without).
  static constexpr int kDefaultCount = 42;

  CVelmoraMobilePlayerSettings();
  ~CVelmoraMobilePlayerSettings() override;

  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  VVelmoraObject GetProperty(IUString* name) override;
  VVelmoraEnumerator EnumerateProperties() override;
  int CopySettingsTo(IVelmoraMobilePropertyBank* bank) override;
  int SetCallback(IVelmoraMobilePropertyBank* bank) override;
  int CopySettingsFrom(IVelmoraMobilePlayerSettings* other) override;
  int SetModuleSettingsManager(IVelmoraModuleSettingsManager* manager) override;
  int LoadSettings(IUString* path) override;
  int SaveSettings(IUString* path) override;
  SRGBColor GetBaseColor() override;
  VUString GetPlayerPlatform() override;
  int GetPlayerVersion() override;
  VSmartArray GetSkinPaths() override;
  VUString GetWorkingPath() override;
  int SetWorkingPath(IUString* path) override;

  const char* GetModuleName() override { return "VelmoraMobilePlayerSettings"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePlayerSettings; }

  // Resets the version group: "version" (the running build when current, else 0; only
  // with a version service), "set-bank" (a new empty bank), "sessionid" and
  // "sessionidDomain" (empty) and "locationID" (one backslash).
  void NewVersion(bool current);
  // Sets a property through the property manager, naming no listener.
  void AddSetting(const char16_t* name, IVelmoraObject* value);
  void AddInt(const char16_t* name, int value);

 private:
  // The names of the bank now (a snapshot: listeners may change the bank meanwhile).
  std::vector<VUString> Names();
  IVelmoraMobilePropertyListener* Listener() { return this; }
  // The document SaveSettings writes: the properties without the memory-only keys, then
  // the module settings element.
  VVelmoraXMLTag MakeDocument();
  // The properties, module settings and version check of a loaded document.
  int LoadDocument(IVelmoraXMLTag* root);
  // Which of the window's edges (kWindowEdges) the document names; whether all four are
  // named and the bank holds them as the integers of a rectangle within
  // kWindowCoordinateLimit (after LoadFromXML: the file's values).
  static void NamedWindowEdges(IVelmoraXMLTag* root, bool named[]);
  bool WholeWindow(const bool named[]);
  // Moves a file that failed to load aside, logs it, and answers what of it can still be
  // read (null when nothing).
  VVelmoraXMLTag KeepDamaged(IUString* path);
  static bool Exists(IUString* path);

  VVelmoraMobilePropertyManager m_properties;
  VVelmoraMobilePropertyBank m_connected;
  VVelmoraModuleSettingsManager m_moduleSettings;
  std::u16string m_unsafePath;  // a file that failed to load and could not be kept
};
