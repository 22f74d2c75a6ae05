/*
 * Turns CFileSettings records into XML elements and back, one element per call. On a save,
 * SaveElement takes the next record from NextToSave and writes its fields as attributes, its
 * streams and bookmarks as subtags and its pictures as blocks. On a load, LoadElement rebuilds a
 * record and hands it to AddLoaded, which decides whether it stays. A picture leaves only an empty
 * attribute in the XML and is matched to its block by order alone, so both methods must visit
 * pictures in the same sequence.
 */
#include "Engine/FileSettings/FileSettingsBankSettings.h"

#include "Engine/FileSettings/FileSettingsResults.h"
#include "Engine/FileSettings/UserStreamInfo.h"

using namespace velmora::filesettings;

// The save belongs in this destructor: once its body has ended, virtual calls no longer reach this
// class's SaveElement and Keeps, and the base template's records are destroyed next.
CFileSettingsBankSettings::~CFileSettingsBankSettings() { Save(); }

// An empty list writes no subtag at all, and LoadStreams then returns null for it rather than an
// empty array.
void CFileSettingsBankSettings::SaveStreams(IVelmoraXMLTag* element, const char16_t* name, ISmartArray* streams) {
  if (ArrayCount(streams) == 0) return;
  VVelmoraXMLTag list(VelmoraCreate);
  if (!list) return;
  list->SetName(UStr(name));
  const int n = streams->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraUserStreamInfo s = VVelmoraUserStreamInfo::Query(streams->GetIndexed(i).get());
    VVelmoraXMLTag one(VelmoraCreate);
    if (!s || !one) continue;
    one->SetName(UStr(u"STREAM"));
    VUString file = s->GetFileName();
    if (file) one->SetParameter(u"FileName", file.get());
    WriteI64(one.get(), u"StreamName", s->GetStreamName());
    list->Add(one.Object());
  }
  element->Add(list.Object());
}

int CFileSettingsBankSettings::SaveElement(IVelmoraXMLTag* element, CBankBlockWriter& blocks, int64_t now) {
  CFileSettings* r = NextToSave(now);
  if (!r) return kBankNoMoreRecords;

  VVelmoraFileID id = r->GetFileID();
  VUString name = id ? id->GetFileName() : VUString();
  if (name) element->SetParameter(u"fileid_name", name.get());
  WriteI64(element, u"fileid_size", id ? id->GetFileSize() : 0);
  WriteI64(element, u"AudioSkew", r->GetAudioSkew());
  WriteI64(element, u"TextSkew", r->GetTextSkew());
  WriteI64(element, u"Zoom", r->GetZoom());
  WriteI64(element, u"DeltaX", r->GetDelta().x);
  WriteI64(element, u"DeltaY", r->GetDelta().y);
  WriteI64(element, u"AspectRateX", r->GetAspectRate().width);
  WriteI64(element, u"AspectRateY", r->GetAspectRate().height);
  if (VUString a = r->GetAttachedAudioFile()) element->SetParameter(u"AttachedAudioFile", a.get());
  if (VUString c = r->GetComments()) element->SetParameter(u"Comments", c.get());
  if (VVelmoraUserStreamInfo v = r->GetActiveVideoStream()) {
    if (VUString f = v->GetFileName()) element->SetParameter(u"ActiveVideoStreamFileName", f.get());
    WriteI64(element, u"ActiveVideoStreamStreamName", v->GetStreamName());
  }
  // A negative time marks a record that has none yet: with now at 5000, -1 is written as 5000,
  // while 0 stays 0. Only the element gets the replacement; the record in memory keeps its value.
  WriteI64(element, u"Time", r->GetTime() >= 0 ? r->GetTime() : now);
  WriteI64(element, u"Timeout", r->GetTimeout() > 0 ? r->GetTimeout() : kSettingsTimeout);

  SaveStreams(element, u"ActiveAudioStreams", r->GetActiveAudioStreams().get());
  SaveStreams(element, u"ActiveTextStreams", r->GetActiveTextStreams().get());

  int result = kBankOK;
  if (VVelmoraPicture picture = r->GetPicture()) {
    // The empty attribute tells LoadElement to take a block. This picture's block has to go out
    // before those of the bookmark icons, because it is read back first.
    element->SetParameter(u"Picture", CStringOperator::UEmpty().get());
    result = blocks.AddPicture(picture.get());
  }
  VSmartArray bookmarks = r->GetBookmarks();
  if (ArrayCount(bookmarks.get()) > 0) {
    VVelmoraXMLTag list(VelmoraCreate);
    if (!list) return kBankFailed;
    list->SetName(UStr(u"BOOKMARKS"));
    const int n = bookmarks->Count();
    for (int i = 0; i < n; ++i) {
      VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(bookmarks->GetIndexed(i).get());
      VVelmoraXMLTag one(VelmoraCreate);
      if (!b || !one) continue;
      one->SetName(UStr(u"BOOKMARK"));
      list->Add(one.Object());
      if (VUString c = b->GetComments()) one->SetParameter(u"Comments", c.get());
      WriteI64(one.get(), u"Start", b->GetStart());
      WriteI64(one.get(), u"Total", b->GetTotal());
      if (auto data = b->GetData()) one->Add(data.Object());
      if (VVelmoraObject icon = b->GetIcon()) {
        one->SetParameter(u"Icon", CStringOperator::UEmpty().get());
        VVelmoraPicture p = VVelmoraPicture::Query(icon.get());
        const int br = blocks.AddPicture(p.get());
        // The first failure is the one reported; later icons cannot replace it, and the remaining
        // bookmarks are still written.
        if (br < 0 && result >= 0) result = br;
      }
    }
    element->Add(list.Object());
  }
  return result;
}

// Returns null when the subtag is absent, otherwise the entries that have both a file name and a
// number other than 0. A missing or unreadable number counts as 0, so a STREAM with a file and
// number 2 is kept and the same one without a number is dropped.
VSmartArray CFileSettingsBankSettings::LoadStreams(IVelmoraXMLTag* element, const char16_t* name) {
  VVelmoraXMLTag list = element->GetSubtag(UStr(name).get());
  if (!list) return nullptr;
  VSmartArray streams(VelmoraCreate);
  if (!streams) return nullptr;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = list->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* s = e->GetCurrent();
    if (!s || !IsNamed(s, u"STREAM")) continue;
    VUString file = s->GetParameter(u"FileName");
    int32_t number = 0;
    if (!ReadI32(s, u"StreamName", &number)) number = 0;
    if (number == 0 || !file) continue;
    Var<CUserStreamInfo> info(VelmoraNew<CUserStreamInfo>(nullptr, file.get(), number));
    if (info) streams->Add(VelmoraToObject(info.get()));
  }
  return streams;
}

int CFileSettingsBankSettings::LoadElement(IVelmoraXMLTag* element, CBankBlockReader& blocks, int64_t now) {
  int64_t size = 0;
  ReadI64(element, u"fileid_size", &size);
  VUString name = element->GetParameter(u"fileid_name");
  VVelmoraFileID id = CFileID::Make(name.get(), size);
  Var<CFileSettings> r = CFileSettings::Make(nullptr, id.get());
  if (!id || !r) return kBankFailed;

  // Scratch values shared by the reads below. Each is used only after its own read succeeded, so a
  // failed read never passes on what an earlier attribute left here.
  int64_t v64 = 0;
  int32_t v32 = 0;
  if (ReadI64(element, u"AudioSkew", &v64)) r->SetAudioSkew(v64);
  if (ReadI64(element, u"TextSkew", &v64)) r->SetTextSkew(v64);
  if (ReadI32(element, u"Zoom", &v32)) r->SetZoom(v32);
  SPoint delta;
  if (ReadI32(element, u"DeltaX", &v32)) delta.x = v32;
  if (ReadI32(element, u"DeltaY", &v32)) delta.y = v32;
  r->SetDelta(delta);
  SSize aspect;
  if (ReadI32(element, u"AspectRateX", &v32)) aspect.width = v32;
  if (ReadI32(element, u"AspectRateY", &v32)) aspect.height = v32;
  r->SetAspectRate(aspect);
  // An absent or unreadable Time means the record was never stored: the next save gives
  // it the save time instead of dropping it now.
  r->SetTime(ReadI64(element, u"Time", &v64) ? v64 : -1);
  r->SetTimeout(ReadI32(element, u"Timeout", &v32) ? v32 : kSettingsTimeout);
  r->SetAttachedAudioFile(element->GetParameter(u"AttachedAudioFile").get());
  r->SetComments(element->GetParameter(u"Comments").get());

  // A readable number is used as it is. One that is present but unreadable becomes 0, which means
  // no stream; an absent one stays at -1, and then the file name alone is enough to make a stream.
  int32_t videoNumber = -1;
  if (!ReadI32(element, u"ActiveVideoStreamStreamName", &videoNumber)) {
    videoNumber = HasAttribute(element, u"ActiveVideoStreamStreamName") ? 0 : -1;
  }
  VUString videoFile = element->GetParameter(u"ActiveVideoStreamFileName");
  if (videoNumber != 0 && videoFile) {
    Var<CUserStreamInfo> info(VelmoraNew<CUserStreamInfo>(nullptr, videoFile.get(), videoNumber));
    r->SetActiveVideoStream(info.get());
  }
  r->SetActiveAudioStreams(LoadStreams(element, u"ActiveAudioStreams").get());
  r->SetActiveTextStreams(LoadStreams(element, u"ActiveTextStreams").get());

  int result = kBankOK;
  bool empty = false;
  if (HasAttribute(element, u"Picture", &empty) && empty) {
    VVelmoraPicture picture = blocks.NextPicture(m_services.decoders.get());
    // A picture that does not come back turns the result into kBankFailed, but loading goes on and
    // the record still reaches AddLoaded.
    if (picture)
      r->SetPicture(picture.get());
    else
      result = kBankFailed;
  }

  VVelmoraXMLTag list = element->GetSubtag(UStr(u"BOOKMARKS").get());
  if (list) {
    VSmartArray bookmarks(VelmoraCreate);
    VVelmoraTypedEnumerator<VVelmoraXMLTag> e = list->TEnumerateTags();
    while (bookmarks && e && e->Next()) {
      IVelmoraXMLTag* t = e->GetCurrent();
      if (!t || !IsNamed(t, u"BOOKMARK")) continue;
      VVelmoraFileBookmark b(VelmoraCreate);
      if (!b) continue;
      b->SetComments(t->GetParameter(u"Comments").get());
      if (ReadI64(t, u"Start", &v64)) b->SetStart(v64);
      if (ReadI64(t, u"Total", &v64)) b->SetTotal(v64);
      // SaveElement adds the bookmark's data as the only child of its tag, so the head is that
      // data or nothing.
      VVelmoraObject first = t->GetHead();
      if (VVelmoraXMLTag data = VVelmoraXMLTag::Query(first.get())) b->SetData(data.get());
      if (HasAttribute(t, u"Icon", &empty) && empty) {
        VVelmoraPicture icon = blocks.NextPicture(m_services.decoders.get());
        if (icon)
          b->SetIcon(VelmoraToObject(icon.get()));
        else if (result >= 0)
          result = kBankFailed;
      }
      bookmarks->Add(b.Object());
    }
    r->SetBookmarks(bookmarks.get());
  }
  // This comes last so that the record's blocks have been read even when AddLoaded drops it as
  // expired; returning earlier would leave them to be taken for the next element's pictures.
  return AddLoaded(id, r, now, result);
}
