// Inline pictures as the object model needs them: the markup of a new picture whose bytes are
// stored once per distinct content in the package, the extent of a picture's markup, read and
// set, and the image a picture shows.
#pragma once

#include <string>

#include "automation/formats/image.h"
#include "automation/ooxml/shape_markup.h"
#include "automation/package/package.h"

namespace kestrane::word::ooxml {

class OoxmlDocument;

// Stores the bytes beside the story part of doc (reusing a media part with the same content, found
// through the document's media index) and returns
// the markup of an inline drawing of the image at its natural size; `id` numbers the drawing.
std::string AddPicture(OoxmlDocument& doc, const std::string& part, std::string bytes, const ImageInfo& info,
                       long id);
bool IsPicture(const std::string& object);
// In points.
double PictureExtent(const std::string& object, Dimension which);
std::string WithPictureExtent(const std::string& object, Dimension which, double points);

// The image a picture of the part shows, as its package holds it.
struct EmbeddedImage {
  std::string contentType;  // "image/..."
  std::string bytes;
};
// Empty when the object is no picture, or its image is linked, missing or not an image.
EmbeddedImage PictureImage(Package& pkg, const std::string& part, const std::string& object);

}  // namespace kestrane::word::ooxml
