// Inline pictures: the markup of an inline drawing for a new picture, with its bytes stored once
// per distinct content among the package's media and one image relationship per part and media,
// the extent of a picture read and set (the drawing's extent and its frame together), and the
// image a picture shows, found through its blip's relationship.
#include "automation/ooxml/pictures.h"

#include <cmath>
#include <cstring>

#include "automation/ooxml/media_index.h"
#include "automation/ooxml/ooxml_document.h"
#include "automation/ooxml/xml.h"

namespace kestrane::word::ooxml {

namespace {

constexpr const char* kRelImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The media part (relative to dir) holding these bytes: an existing one with the same content, so
// that a picture inserted many times is stored once, else a new part.
std::string StoreMedia(MediaIndex& index, const std::string& dir, std::string bytes, const ImageInfo& info) {
  std::string media = index.Find(dir, bytes);
  if (media.empty()) {
    media = index.FreeName(dir + "media/kimage", info.extension);
    index.Write(media, std::move(bytes), info.mime);
  }
  return media.substr(dir.size());
}

std::string PictureXml(const std::string& rid, long cx, long cy, long id, const std::string& name) {
  std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  return "<w:drawing xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><wp:inline "
         "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + ext + "/><wp:effectExtent "
         "l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"" + std::to_string(id) + "\" name=\"Picture " +
         std::to_string(id) + "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" noChangeAspect=\"1\"/>"
         "</wp:cNvGraphicFramePr><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
         "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
         "id=\"0\" name=\"" + name + "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" +
         rid + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
         "y=\"0\"/><a:ext " + ext + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
         "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

const char* ExtentAttr(Dimension which) { return which == Dimension::Width ? "cx" : "cy"; }

}  // namespace

std::string AddPicture(OoxmlDocument& doc, const std::string& part, std::string bytes, const ImageInfo& info,
                       long id) {
  std::string dir = part.substr(0, part.rfind('/') + 1);
  MediaIndex& index = doc.Media();
  std::string media = StoreMedia(index, dir, std::move(bytes), info);
  // One image relationship per part and media.
  std::string rid = index.Relationship(part, kRelImage, dir + media);
  long cx = std::lround(info.WidthPoints() * 12700), cy = std::lround(info.HeightPoints() * 12700);
  return PictureXml(rid, cx, cy, id, media.substr(6));
}

bool IsPicture(const std::string& object) { return object.find("pic:pic") != std::string::npos; }

double PictureExtent(const std::string& object, Dimension which) {
  pugi::xml_document d;
  d.load_buffer(object.data(), object.size());
  pugi::xml_node ext = FindLocal(d, "extent");
  return ext.attribute(ExtentAttr(which)).as_double() / 12700.0;
}

std::string WithPictureExtent(const std::string& object, Dimension which, double points) {
  const char* attr = ExtentAttr(which);
  pugi::xml_document d;
  d.load_buffer(object.data(), object.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::string emu = std::to_string(std::lround(points * 12700));
  if (pugi::xml_node ext = FindLocal(d, "extent")) ext.attribute(attr) = emu.c_str();
  if (pugi::xml_node xfrm = FindLocal(d, "xfrm"))
    if (pugi::xml_node ext = xfrm.child("a:ext")) ext.attribute(attr) = emu.c_str();
  return NodeXml(d.first_child());
}

EmbeddedImage PictureImage(Package& pkg, const std::string& part, const std::string& object) {
  if (!IsPicture(object)) return {};
  pugi::xml_document d;
  d.load_buffer(object.data(), object.size());
  std::string id;
  for (pugi::xml_attribute a : FindLocal(d, "blip").attributes())
    if (std::strcmp(LocalName(a.name()), "embed") == 0) id = a.value();
  if (id.empty()) return {};
  for (const Relationship& r : pkg.Relationships(part)) {
    if (r.id != id || r.external) continue;
    const std::string name = pkg.ResolveTarget(part, r.target);
    std::string type = pkg.ContentType(name);
    if (type.rfind("image/", 0) != 0 || !pkg.Has(name)) return {};
    return {std::move(type), pkg.Read(name)};
  }
  return {};
}

}  // namespace kestrane::word::ooxml
