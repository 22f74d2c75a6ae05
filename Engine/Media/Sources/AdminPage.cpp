/*
 * Helpers for XML status pages: one matches a request to a page, one lists the page's path, one
 * describes an object as an element, and one turns the finished tree into a reply body. A handler
 * would use them in that order, and missing pieces give false or empty results.
 */
#include "Engine/Media/Sources/AdminPage.h"

#include <string>

#include "Engine/Media/Sources/SourceFacets.h"

namespace velmora {

namespace {
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VDataBuffer = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>;
using VDestStream = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
constexpr int kUTF8 = 65001;
}  // namespace

bool VelmoraIsAdminPage(IHttpServerCallbackParams* params, const char16_t* page) {
  // The operand of decltype is not evaluated, so the second branch yields an empty reference of
  // the right type without touching the null params.
  auto request = params ? params->GetRequest() : decltype(params->GetRequest())();
  VUString path = request ? request->GetDocument() : VUString();
  const int length = int(std::char_traits<char16_t>::length(page));
  return path && CStringOperator::UCompareBuffer(path->GetText(), path->GetLength(), page, length) == 0;
}

Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> VelmoraAdminPaths(const char16_t* page) {
  VSmartTArray<VUString> paths;
  if (paths) paths->Add(VelmoraToObject(UStr(page).get()));
  return paths;
}

VVelmoraXMLTag VelmoraXMLComments(IVelmoraObject* object, const char16_t* name, bool comments) {
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!tag) return tag;
  tag->SetName(UStr(name));
  VModule module = VModule::Query(object);
  // An object that is no module, or has no name, still gets its element, only without this
  // attribute.
  if (const char* moduleName = module ? module->GetModuleName() : nullptr)
    tag->SetParameter(u"name", UStrFromUtf8(moduleName));
  if (comments)
    if (VUString text = VelmoraGetComments(object); text && text->GetLength() > 0) tag->SetParameter(u"comments", text);
  return tag;
}

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VelmoraAdminDocument(IHttpServerCallbackParams* params,
                                                                                  IVelmoraXMLTag* root) {
  VDataBuffer document(VelmoraCreate);
  // A second interface on the same buffer, so what Save writes to out ends up in document.
  VDestStream out = VDestStream::Query(document.Object());
  if (!root || !out || root->Save(out, kUTF8, kXMLFormatEscaped) < 0) return VDataBuffer();
  // Saving leaves the position behind the written text; without the rewind a reader would start at
  // the end.
  document->SetBinPosition(0);
  // Reached only after a successful save, so a failure leaves the response's content type alone.
  if (auto response = params ? params->GetResponse() : decltype(params->GetResponse())())
    response->SetContentType(UStr(u"text/xml"));
  return document;
}

}  // namespace velmora
