// The zip package: byte-for-byte round trips of real documents, edits of parts, content types and
// relationships, and hostile archives that must end in a clear error.
#include "automation/package/package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "fidelity_documents.h"
#include "kestrane/host/exception.h"

namespace kestrane::word {
namespace {

namespace fs = std::filesystem;

// Gives types to the rels and xml extensions and overrides one part, word/document.xml. Nothing
// here covers png, so the tests can see an empty type for an image until a default is added, and a
// main part under another name is plain application/xml.
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

// Makes the body of _rels/.rels with a single relationship, rId1. The target and type are pasted
// in unescaped, so they must not hold XML special characters such as & or a quote.
std::string PackageRels(const std::string& target,
                        const std::string& type = kRelOfficeDocument) {
  return "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

// Builds a zip in memory from name/content pairs, deflated but for the names given as stored.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& stored = {}) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // Closing the archive drops its reference to the source. This extra one keeps the buffer alive
  // so that the finished bytes can be read back, and the zip_source_free at the end releases it.
  zip_source_keep(buffer);
  zip_t* za = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    // The last argument 0 means libzip neither copies nor frees the content. It is read only when
    // the archive is closed, so the entries must stay alive until then.
    zip_source_t* s = zip_source_buffer(za, content.data(), content.size(), 0);
    // Without the overwrite flag libzip refuses a name that is already there, but names differing
    // only in case both go in, which the duplicate case below depends on.
    zip_int64_t index = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << name << ": " << zip_strerror(za);
    // A successful add hands the source to the archive. After a failed one it still belongs to
    // this function.
    if (index < 0) zip_source_free(s);
    if (index >= 0 && std::find(stored.begin(), stored.end(), name) != stored.end())
      zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
  }
  // The compression and the writing into the buffer happen here, so the size and bytes can only be
  // taken afterwards.
  EXPECT_EQ(zip_close(za), 0);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  zip_source_open(buffer);
  std::string out(st.size, '\0');
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

// The smallest package in which the tests can find a main part. The document has no relationships
// of its own, so the first one added to it is numbered rId1.
std::string MinimalDocx() {
  return MakeZip({{"[Content_Types].xml", kContentTypes},
                  {"_rels/.rels", PackageRels("word/document.xml")},
                  {"word/document.xml", "<w:document/>"}});
}

// The stored (compressed) bytes of every entry, to prove that nothing was recompressed.
std::vector<std::pair<std::string, std::string>> RawEntries(const std::string& zipBytes) {
  std::vector<std::pair<std::string, std::string>> result;
  // The source borrows the caller's bytes, which must outlive the archive opened on it.
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, nullptr);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, nullptr);
  if (!za) {
    ADD_FAILURE() << "cannot open the zip";
    // A failed open leaves the source with the caller. Once the open succeeds, zip_discard
    // releases it along with the archive.
    zip_source_free(src);
    return result;
  }
  // Entries come out in archive order, so comparing two results also compares the order, and a
  // caller may pick an entry by its position.
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    std::string raw(st.comp_size, '\0');
    // The flag returns the data as it lies in the archive, without inflating it, which is why the
    // buffer is sized by comp_size and not by the uncompressed size.
    zip_file_t* f = zip_fopen_index(za, i, ZIP_FL_COMPRESSED);
    zip_int64_t n = zip_fread(f, raw.data(), raw.size());
    zip_fclose(f);
    // A failed read becomes an empty string and a short one is trimmed, so the padding zeros never
    // count as data.
    raw.resize(n < 0 ? 0 : n);
    result.emplace_back(st.name, raw);
  }
  zip_discard(za);
  return result;
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a directory named after the process id, so that test processes running side by
// side do not share files. It is removed after every test, and the last test counts on finding
// nothing in it but its own output.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrane-package-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(PackageTest, CorpusRoundTripKeepsEveryPartByteForByte) {
  int files = 0;
  for (const std::string& file : testing::FidelityDocuments()) {
    fs::path path(file);
    SCOPED_TRACE(path.filename().string());
    ++files;
    Package original = Package::Open(file);
    EXPECT_FALSE(original.MainDocumentPart().empty());
    fs::path saved = dir_ / path.filename();
    original.SaveAs(saved.string());

    Package copy = Package::Open(saved.string());
    // Fatal on a mismatch, because the loop below reads the copy by the original's part names.
    ASSERT_EQ(copy.PartNames(), original.PartNames());
    for (const std::string& part : original.PartNames()) {
      EXPECT_EQ(copy.Read(part), original.Read(part)) << part;
      for (const Relationship& r : original.Relationships(part)) {
        // An external target lies outside the package, so there is no part to look up for it.
        if (!r.external) {
          EXPECT_TRUE(original.Has(original.ResolveTarget(part, r.target))) << part << " -> " << r.target;
        }
      }
    }
    // Equal contents would also pass if the parts had been inflated and compressed again.
    // Comparing the raw data shows that an unedited save carries over the compressed bytes, the
    // names and the order of the entries.
    EXPECT_EQ(RawEntries(ReadFile(saved)), RawEntries(ReadFile(path)));
  }
  // Without this, an empty list of documents would let the test pass with nothing checked.
  EXPECT_GT(files, 0);
}

TEST_F(PackageTest, EditsPartsContentTypesAndRelationships) {
  Package package = Package::FromBytes(MinimalDocx(), "mini.docx");
  EXPECT_EQ(package.MainDocumentPart(), "word/document.xml");
  // Part names are matched without regard to case.
  EXPECT_TRUE(package.Has("WORD/Document.xml"));
  EXPECT_EQ(package.ContentType("word/document.xml"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
  // No override names this part, so the type comes from the default for xml. The png below has
  // neither an override nor a default.
  EXPECT_EQ(package.ContentType("word/other.xml"), "application/xml");
  EXPECT_EQ(package.ContentType("word/media/image1.png"), "");

  package.Write("word/document.xml", "<w:document>changed</w:document>");
  package.Write("word/media/image1.png", "PNGDATA");
  package.EnsureDefault("png", "image/png");
  std::string id = package.AddRelationship("word/document.xml",
                                           "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
                                           "media/image1.png");
  std::string link = package.AddRelationship("word/document.xml", "http://example.com/link",
                                             "http://example.com/", true);
  // Ids are unique within one source only: the package's own relationship is already rId1, yet the
  // document's numbering starts there too.
  EXPECT_EQ(id, "rId1");
  EXPECT_EQ(link, "rId2");
  package.SetContentTypeOverride("word/extra.xml", "application/x-extra");
  package.Write("word/extra.xml", "<x/>");
  package.Remove("word/extra.xml");

  // The checks from here on go through the written archive, so they cover what was serialized and
  // not just what the edited object holds in memory.
  Package reopened = Package::FromBytes(package.SaveToBytes(), "saved.docx");
  EXPECT_EQ(reopened.Read("word/document.xml"), "<w:document>changed</w:document>");
  EXPECT_EQ(reopened.Read("word/media/image1.png"), "PNGDATA");
  EXPECT_EQ(reopened.ContentType("word/media/image1.png"), "image/png");
  EXPECT_FALSE(reopened.Has("word/extra.xml"));
  // Removing a part must also drop its override. The search would find either the part name or its
  // type, as both contain the word.
  EXPECT_EQ(reopened.Read("[Content_Types].xml").find("extra"), std::string::npos);
  auto rels = reopened.Relationships("word/document.xml");
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(reopened.ResolveTarget("word/document.xml", rels[0].target), "word/media/image1.png");
  EXPECT_FALSE(rels[0].external);
  EXPECT_TRUE(rels[1].external);
  // The package's own relationships and the document's, found from their .rels parts.
  auto sources = reopened.RelationshipSources();
  // The order of the sources is not part of the contract, so they are sorted first. The empty
  // string stands for the package itself.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(sources, (std::vector<std::string>{"", "word/document.xml"}));

  reopened.RemoveRelationship("word/document.xml", "rId1");
  EXPECT_EQ(reopened.Relationships("word/document.xml").size(), 1u);
}

TEST_F(PackageTest, CopiesShareWhatIsReadButNotWhatIsWritten) {
  // The image is the one entry stored without compression. The order matters, since the raw
  // comparisons below pick entries by index.
  const std::string bytes = MakeZip({{"[Content_Types].xml", kContentTypes},
                                     {"_rels/.rels", PackageRels("word/document.xml")},
                                     {"word/document.xml", "<w:document/>"},
                                     {"word/media/a.png", "PNGDATA"},
                                     {"word/big.xml", "<big/>"}},
                                    {"word/media/a.png"});
  Package original = Package::FromBytes(bytes, "in.docx");
  original.Read("word/document.xml");
  original.Forget("word/document.xml");  // held elsewhere by its reader: read again from the archive
  // The copies are taken between the writes on purpose: first comes before the original's image
  // changes, second inherits first's edit of big.xml and then removes that part, and third comes
  // after the image change but must not see first's edit.
  Package first = original.Copy();
  original.Write("word/media/a.png", "CHANGED");
  first.Write("word/big.xml", "<first/>");
  Package second = first.Copy();
  second.Remove("word/big.xml");
  Package third = original.Copy();
  EXPECT_EQ(first.Read("word/media/a.png"), "PNGDATA");
  EXPECT_EQ(first.Read("word/document.xml"), "<w:document/>");
  EXPECT_EQ(second.Read("word/media/a.png"), "PNGDATA");
  EXPECT_EQ(third.Read("word/media/a.png"), "CHANGED");
  EXPECT_EQ(third.Read("word/big.xml"), "<big/>");
  EXPECT_EQ(original.Read("word/big.xml"), "<big/>");
  // Saved, a copy keeps the parts nobody changed as they were stored.
  const std::string saved = second.SaveToBytes();
  // Entries 2 and 3 are the document and the image. The removed big.xml was entry 4, after both,
  // so their positions hold in the saved archive.
  EXPECT_EQ(RawEntries(saved)[2], RawEntries(bytes)[2]);
  EXPECT_EQ(RawEntries(saved)[3], RawEntries(bytes)[3]) << "a stored part is copied stored";
  Package reopened = Package::FromBytes(saved, "saved.docx");
  EXPECT_FALSE(reopened.Has("word/big.xml"));
  EXPECT_EQ(reopened.Read("word/media/a.png"), "PNGDATA");
}

// A relative target starts from the folder of its source, one with a leading slash from the
// package root. From word/document.xml, ./theme/../styles.xml becomes word/theme/../styles.xml and
// then word/styles.xml. Most of these parts are not in the package, so resolving does not require
// the target to exist.
TEST_F(PackageTest, ResolvesTargets) {
  Package package = Package::FromBytes(MinimalDocx(), "mini.docx");
  struct Case {
    const char* source;
    const char* target;
    const char* part;
  } cases[] = {
      {"", "word/document.xml", "word/document.xml"},
      {"", "/word/document2.xml", "word/document2.xml"},
      {"word/document.xml", "media/image1.png", "word/media/image1.png"},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "./theme/../styles.xml", "word/styles.xml"},
      {"word/document.xml", "/word/media/a%20b.png", "word/media/a b.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(package.ResolveTarget(c.source, c.target), c.part) << c.target;
  // The first .. goes from word to the root and the second would climb above it, which is an error
  // and is not clamped to the root.
  EXPECT_THROW(package.ResolveTarget("word/document.xml", "../../etc/passwd"), Exception);
}

// The main part must be found by following the relationship, of the strict type as well as the
// usual one. Neither a fixed name nor the content type would do, since the override names
// word/document.xml and not this part.
TEST_F(PackageTest, MainPartFromStrictPackageAndOtherName) {
  std::string bytes = MakeZip({{"[Content_Types].xml", kContentTypes},
                               {"_rels/.rels", PackageRels("/word/document2.xml", kRelOfficeDocumentStrict)},
                               {"word/document2.xml", "<w:document/>"}});
  EXPECT_EQ(Package::FromBytes(bytes, "strict.docx").MainDocumentPart(), "word/document2.xml");
}

// Sets the uncompressed size of an entry in both its local and its central header.
std::string PatchSize(std::string zip, const std::string& name, uint32_t size) {
  // A name appears first in its local header and later in the central directory. The XML parts
  // that mention word/document.xml are deflated, so their text does not match the search. The name
  // must belong to an entry in the archive, as a failed search is not handled.
  size_t local = zip.find(name);
  size_t central = zip.find(name, local + 1);
  // The name follows 30 fixed bytes in a local header and 46 in a central one, with the
  // uncompressed size at offsets 22 and 24. The copy uses the host's byte order, which has to be
  // little-endian as in the zip format.
  std::memcpy(&zip[local - 30 + 22], &size, 4);
  std::memcpy(&zip[central - 46 + 24], &size, 4);
  return zip;
}

// Sets the CRC of an entry in both its local and its central header.
std::string PatchCrc(std::string zip, const std::string& name, uint32_t crc) {
  // Same search as in PatchSize, with the CRC at offset 14 of the local header and 16 of the
  // central one.
  size_t local = zip.find(name);
  size_t central = zip.find(name, local + 1);
  std::memcpy(&zip[local - 30 + 14], &crc, 4);
  std::memcpy(&zip[central - 46 + 16], &crc, 4);
  return zip;
}

TEST_F(PackageTest, RejectsBadPackagesWithOneClearError) {
  std::string zeros(1 << 20, '\0');
  // Declares 1000 bytes for data that inflates to 1048576, so the mismatch shows only when the
  // part is read.
  std::string lying = PatchSize(MakeZip({{"[Content_Types].xml", kContentTypes},
                                         {"_rels/.rels", PackageRels("word/document.xml")},
                                         {"word/document.xml", zeros}}),
                                "word/document.xml", 1000);
  // Declares 768 MiB for an entry that really holds 1 MiB, so the refusal at open has to come from
  // the declared size.
  std::string huge = PatchSize(MakeZip({{"[Content_Types].xml", kContentTypes}, {"big.xml", zeros}}), "big.xml",
                               0x30000000);
  std::string docx = MinimalDocx();
  std::vector<std::pair<std::string, std::string>> many{{"[Content_Types].xml", kContentTypes}};
  // Together with the content types this makes one entry more than the limit. The expected message
  // spells the limit out, so a change to kMaxEntries must be made there too.
  for (size_t i = 0; i < Package::kMaxEntries; ++i) many.emplace_back("p" + std::to_string(i), "");

  struct Case {
    const char* label;
    std::string bytes;
    const char* message;  // expected in the error
    bool atOpen;          // else when the main part is read
  } cases[] = {
      {"not a zip", "Hello, world", "not a zip archive", true},
      {"empty file", "", "not a valid document package", true},
      {"truncated", docx.substr(0, docx.size() / 2), "not a valid document package", true},
      {"no content types", MakeZip({{"word/document.xml", "<w:document/>"}}), "[Content_Types].xml is missing", true},
      {"broken content types", MakeZip({{"[Content_Types].xml", "<Types"}}), "not well-formed", true},
      {"parent path", MakeZip({{"[Content_Types].xml", kContentTypes}, {"../evil.xml", "x"}}), "unsafe entry name", true},
      {"absolute path", MakeZip({{"[Content_Types].xml", kContentTypes}, {"/etc/evil", "x"}}), "unsafe entry name", true},
      {"duplicate", MakeZip({{"[Content_Types].xml", kContentTypes}, {"a.xml", "1"}, {"A.xml", "2"}}), "duplicate", true},
      {"too many entries", MakeZip(many), "more than 20000 entries", true},
      {"declared bomb", huge, "expands to more than", true},
      {"no package rels", MakeZip({{"[Content_Types].xml", kContentTypes}}), "no main document part", false},
      {"missing main part", MakeZip({{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", PackageRels("word/document.xml")}}),
       "main document part 'word/document.xml' is missing", false},
      {"lying size", lying, "its size differs", false},
      {"bad checksum", PatchCrc(MinimalDocx(), "word/document.xml", 12345), "its checksum differs", false},
      {"cut data", PatchSize(MakeZip({{"[Content_Types].xml", kContentTypes},
                                      {"_rels/.rels", PackageRels("word/document.xml")},
                                      {"word/document.xml", zeros}}),
                             "word/document.xml", (1 << 20) + 10),
       "its size differs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      Package package = Package::FromBytes(c.bytes, "bad.docx");
      // A row marked atOpen must already have thrown. The assertion leaves the whole test, so
      // later rows are not run after such a failure.
      ASSERT_FALSE(c.atOpen) << "opened";
      package.Read(package.MainDocumentPart());
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // rfind from position 0 tests for a prefix: the error must begin with the name given to
      // FromBytes.
      EXPECT_EQ(std::string(e.what()).rfind("bad.docx: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(PackageTest, FailedSaveLeavesTheTargetAlone) {
  Package package = Package::FromBytes(MinimalDocx(), "mini.docx");
  fs::path target = dir_ / "out.docx";
  package.SaveAs(target.string());
  std::string before = ReadFile(target);
  // The parent directory does not exist, so the save must throw. The same package is then edited
  // and saved again, which shows that the failure left it usable.
  EXPECT_THROW(package.SaveAs((dir_ / "missing-dir" / "out.docx").string()), Exception);
  package.Write("word/document.xml", "<w:document>new</w:document>");
  package.SaveAs(target.string());
  EXPECT_NE(ReadFile(target), before);
  // The one entry allowed is out.docx. A temporary file left by any of the saves, or a missing-dir
  // created on the way, would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "temporary file left";
}

}  // namespace
}  // namespace kestrane::word
