// Pictures and memos from dataset fields and files. The bytes go to Word through a temporary
// file, made once per insertion (once per tag for all its occurrences) and handed to the
// background deletion however the insertion ends. A picture is never enlarged: in a text box it
// is shrunk to the box's height, then, if still too wide, to its width; in a table cell (of the
// body, a header, a footer or a text box) it is shrunk to the width the cell leaves for text, and
// in running text to the width of its section's text column.
#include "template/pictures.h"

#include <algorithm>
#include <cstring>

#include "kestrane/host/db.h"
#include "kestrane/host/picture.h"
#include "kestrane/host/streams.h"
#include "util/tempfiles.h"

namespace kestrane {
namespace {

// Fewer bytes than this are never taken for a picture.
constexpr std::int64_t kSignatureBytes = 20;

struct Signature {
  const char* bytes;
  std::size_t size;
};
constexpr Signature kSignatures[] = {
    {"\xFF\xD8", 2},                          // JPEG
    {"BM", 2},                                // BMP
    {"GIF", 3},                               // GIF
    {"II*", 3},                               // TIFF, little-endian
    {"MM*", 3},                               // TIFF, big-endian
    {"\x89PNG\r\n\x1A\n", 8},                 // PNG
};

std::string BlobBytes(const TField& field) {
  TMemoryStream stream;
  field.SaveToStream(stream);
  return stream.Bytes();
}

bool NullAndEmpty(const TField& field) { return field.IsNull() && field.AsString().empty(); }

// A temporary file holding some bytes, deleted in the background when it goes.
class TempFile {
 public:
  // A new file, never one of an earlier picture that may still be waiting for its deletion.
  TempFile(const std::string& extension, const std::string& bytes)
      : name_(CreateTempDoc(extension.empty() ? ".doc" : extension, bytes)) {}
  ~TempFile() { DeleteFileThreaded(name_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The width left for text where the selection's start stands, in points: in the table cell that
// holds it (the innermost one), else in a text column of its section's page; 0 where it cannot be
// told (the picture then keeps its size, as any failure of the scaling leaves it).
// A text box's own size governs a picture in it outside tables (`inBox`): no column width then.
double TextWidthAt(word::Selection& selection, bool inBox) {
  try {
    if (selection.Information(word::wdWithInTable) == 0) return inBox ? 0 : selection.PageSetup().TextColumnsWidth();
    const word::Cell cell = selection.Cells().Item(selection.Information(word::wdStartOfRangeColumnNumber));
    return std::max(0.0, cell.Width() - cell.LeftPadding() - cell.RightPadding());
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

bool IsGraphicFieldSupposed(TField* AField) {
  if (AField == nullptr) return false;
  switch (AField->DataType()) {
    case ftGraphic:
      return !NullAndEmpty(*AField);
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob: {
      if (NullAndEmpty(*AField) || AField->BlobSize() < kSignatureBytes) return false;
      const std::string head = BlobBytes(*AField).substr(0, kSignatureBytes);
      for (const Signature& s : kSignatures)
        if (head.compare(0, s.size, s.bytes, s.size) == 0) return true;
      return false;
    }
    default:
      return false;
  }
}

word::InlineShape InsertPictureFromFile(RunContext& R, const std::string& AFileName) {
  R.WDoc.Activate();
  word::Selection selection = R.WDoc.Application().Selection();
  const word::ShapeRange box = selection.ShapeRange();  // the text box holding the selection
  const double textWidth = TextWidthAt(selection, !box.IsDead() && box.Count() > 0);
  word::InlineShape pic = selection.InlineShapes().AddPicture(AFileName, false, true);
  try {
    if (!box.IsDead() && box.Count() == 1) {
      const float h = static_cast<float>(box.Height());
      const float b = static_cast<float>(box.Width());
      float pw = static_cast<float>(pic.Width());
      float ph = static_cast<float>(pic.Height());
      if (h < ph) {
        const float k = h / ph;
        ph *= k;
        pw *= k;
        pic.SetHeight(ph);
        pic.SetWidth(pw);
      }
      if (b < pw) {
        const double k = static_cast<double>(b) / pw;
        pic.SetHeight(ph * k);
        pic.SetWidth(pw * k);
      }
    }
    // No wider than the text of the cell or column it stands in.
    if (textWidth > 0 && pic.Width() > textWidth) {
      const double k = textWidth / pic.Width();
      const double ph = pic.Height() * k;
      pic.SetHeight(ph);
      pic.SetWidth(textWidth);
    }
  } catch (const std::exception&) {
    // The picture stays in, as far as it got scaled.
  }
  return pic;
}

void InsertPicture(RunContext& R, const TPicture* APicture) {
  if (APicture == nullptr) return;
  TempFile file(".tmp", APicture->Data());
  InsertPictureFromFile(R, file.Name());
}

// A field's picture, or nothing where it is over the report's bound: its place is emptied and
// the report told which field and record it was.
void InsertFieldPicture(RunContext& R, const std::string& AFileName, const TField& AField) {
  try {
    InsertPictureFromFile(R, AFileName);
  } catch (const word::PictureTooLarge& e) {
    R.W.Selection().SetText("");
    const int number = AField.DataSet().RecNo();
    const std::string record = number > 0 ? ", record " + std::to_string(number) : "";
    R.Services.Warn("warning: the picture of field " + AField.FieldName() + record + " is left out: " + e.Message());
  }
}

void InsertGraphicField(RunContext& R, TField* AField) {
  if (AField == nullptr) return;
  TempFile file(".tmp", BlobBytes(*AField));
  if (NullAndEmpty(*AField)) {
    R.W.Selection().SetText("");
    return;
  }
  InsertFieldPicture(R, file.Name(), *AField);
}

void InsertMemoField(RunContext& R, TField* AField) {
  TempFile file("", BlobBytes(*AField));
  R.WDoc.Activate();
  word::Selection selection = R.WDoc.Application().Selection();
  selection.InsertFile(file.Name(), "", false, false, false);
  // The paragraph mark the inserted file ends with. At the end of a table cell no mark follows
  // (the cell's own cannot go): the inserted text's last mark goes instead, or every memo cell
  // would end in an empty paragraph.
  if (selection.Delete(word::wdCharacter, 1) == 0 && selection.Start() > 0) {
    selection.SetStart(selection.Start() - 1);
    selection.Delete(word::wdCharacter, 1);
  }
}

void ParseCurSelectionGraphicField(RunContext& R, const RunContext::TRangeSource& ARange,
                                   const std::string& ATag, TField* AField) {
  if (AField == nullptr || ATag.empty()) return;
  TempFile file(".tmp", BlobBytes(*AField));
  const bool null = NullAndEmpty(*AField);
  if (ARange) ARange().Select();
  while (R.FindCurSelection(ATag)) {
    if (null)
      R.W.Selection().SetText("");
    else
      InsertFieldPicture(R, file.Name(), *AField);
    if (ARange) ARange().Select();
  }
}

void ParseWholeDocGraphicField(RunContext& R, const std::string& ATag, TField* AField) {
  R.WalkRegions([&] { ParseCurSelectionGraphicField(R, nullptr, ATag, AField); });
}

}  // namespace kestrane
