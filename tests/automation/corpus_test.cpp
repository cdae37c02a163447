// Fidelity on real documents: the project's own, made by LibreOffice and python-docx, and the shared
// corpus of documents made by Word, Office 365, WPS and LibreOffice where it is present. Every
// document rewritten by the engine reads back with the same stories, characters, formatting and
// table marks; documents with tags replaced in body, headers, footers and text boxes open in
// LibreOffice and python-docx. No rewrite, edit or insertion adds a schema or cross-part problem
// that the document did not have, nor does a render by the kestrane program with a tag in every
// story and every story switch on.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <pugixml.hpp>

#include "automation/formats/external.h"
#include "automation/om/state.h"
#include "engine_fixture.h"
#include "fidelity_documents.h"
#include "kestrane/automation/inspect.h"
#include "ooxml_checks.h"

namespace kestrane::word::testing {
namespace {

namespace fs = std::filesystem;

// Each story's characters with their run properties and the paragraph properties of each mark:
// what must survive a rewrite unchanged.
std::vector<std::string> Signature(const Document& doc) {
  std::vector<std::string> out;
  ooxml::OoxmlDocument& d = *doc.State()->doc;
  const model::DocModel& m = d.Model();
  for (const auto& part : d.Parts()) {
    for (const model::Story* s : part->stories) {
      std::string sig = s->name + ":";
      for (std::size_t i = 0; i < s->Count(); ++i) {
        const model::Para& p = s->At(i);
        std::uint32_t last = static_cast<std::uint32_t>(-1);
        for (std::size_t k = 0; k < p.text.size(); ++k) {
          if (p.runs[k] != last) sig += "[" + m.Run(p.runs[k]).props + m.Run(p.runs[k]).object + "]";
          last = p.runs[k];
          sig += std::to_string(p.text[k]) + ",";
        }
        sig += "|" + std::to_string(static_cast<int>(p.mark)) + "/" + std::to_string(p.depth) + "/" +
               m.Blob(p.props) + m.Blob(p.cellProps) + m.Blob(p.tableProps) + "\n";
      }
      out.push_back(sig);
    }
  }
  return out;
}

class CorpusTest : public EngineTest {
 protected:
  void SetUp() override {
    files_ = FidelityDocuments();
    ASSERT_FALSE(files_.empty()) << "the fidelity documents are missing";
  }
  std::vector<std::string> files_;
};

TEST_F(CorpusTest, RewrittenDocumentsReadBackUnchanged) {
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    Document doc = app_.Documents().Add(file);
    std::vector<StoryText> stories = DocumentStories(doc);
    std::vector<std::string> before = Signature(doc);
    EXPECT_FALSE(stories.empty());
    // Every story part is written from the model, not copied.
    for (const auto& s : doc.State()->doc->Model().Stories()) s->dirty = true;
    std::string out = Path(fs::path(file).filename().string());
    doc.SaveAs(out);
    EXPECT_EQ(ProblemsAdded({file}, out), "");
    Document back = app_.Documents().Add(out);
    std::vector<StoryText> again = DocumentStories(back);
    ASSERT_EQ(again.size(), stories.size());
    for (std::size_t i = 0; i < stories.size(); ++i) {
      EXPECT_EQ(again[i].name, stories[i].name);
      EXPECT_EQ(again[i].text, stories[i].text) << stories[i].name;
    }
    EXPECT_EQ(Signature(back), before);
    doc.Close();
    back.Close();
  }
}

TEST_F(CorpusTest, EditedDocumentsOpenInOtherReaders) {
  std::vector<std::string> outputs;
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    Document doc = app_.Documents().Add(file);
    // Tags of the corpus are "{...}"; replace their openings in every story.
    ooxml::OoxmlDocument& d = *doc.State()->doc;
    for (const auto& part : d.Parts()) {
      for (model::Story* s : part->stories) {
        Range r(detail::RangeState::Make(doc.State(), s, 0, s->Length()));
        r.Find().Execute("{", false, false, false, false, false, true, wdFindContinue, false,
                         "<<", wdReplaceAll);
        r = Range(detail::RangeState::Make(doc.State(), s, 0, s->Length()));
        r.Find().Execute("}", false, false, false, false, false, true, wdFindContinue, false,
                         ">>^p", wdReplaceAll);
      }
    }
    std::string out = Path("edited-" + fs::path(file).filename().string());
    doc.SaveAs(out);
    doc.Close();
    EXPECT_EQ(ProblemsAdded({file}, out), "");
    outputs.push_back(out);
    Document back = app_.Documents().Add(out);
    for (const StoryText& s : DocumentStories(back)) EXPECT_EQ(s.text.find('{'), std::string::npos);
    back.Close();
  }
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0) {
    for (const std::string& out : outputs) {
      std::string cmd = "/usr/bin/python3 -c 'import sys, docx; docx.Document(sys.argv[1])' '" + out + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << out;
    }
  }
  if (LibreOfficeAvailable()) {
    // One LibreOffice run converts them all; every one must come out.
    // A profile of its own: another LibreOffice running with the default one would take the job.
    std::string cmd = "cd '" + dir_.string() + "' && soffice -env:UserInstallation=file://" + dir_.string() +
                      "/lo-profile --headless --convert-to txt --outdir txt";
    for (const std::string& out : outputs) cmd += " '" + out + "'";
    cmd += " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    for (const std::string& out : outputs) {
      fs::path txt = dir_ / "txt" / fs::path(out).filename().replace_extension(".txt");
      EXPECT_TRUE(fs::exists(txt)) << txt;
    }
  }
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// Damaged structure (elements dropped at random from real documents: cells without paragraphs,
// rows without cells, content controls without content) must load, take edits and save without a
// crash; an exception with a message is fine.
TEST_F(CorpusTest, DamagedStructureNeverCrashes) {
  std::mt19937 rng(7);
  int opened = 0;
  for (const std::string& file : files_) {
    Package pkg = Package::Open(file);
    std::string main = pkg.MainDocumentPart();
    std::string xml = pkg.Read(main);
    for (int round = 0; round < 4; ++round) {
      pugi::xml_document d;
      ASSERT_TRUE(d.load_buffer(xml.data(), xml.size()));
      std::vector<pugi::xml_node> nodes;
      for (pugi::xpath_node n : d.select_nodes("//w:body//*")) nodes.push_back(n.node());
      for (int k = 0; k < 8 && !nodes.empty(); ++k) {
        pugi::xml_node victim = nodes[rng() % nodes.size()];
        if (victim.parent()) victim.parent().remove_child(victim);
        nodes.clear();
        for (pugi::xpath_node n : d.select_nodes("//w:body//*")) nodes.push_back(n.node());
      }
      std::ostringstream out;
      d.save(out, "", pugi::format_raw);
      Package damaged = Package::Open(file);
      damaged.Write(main, out.str());
      std::string path = Path("damaged.docx");
      damaged.SaveAs(path);
      try {
        Document doc = app_.Documents().Add(path);
        ++opened;
        Selection sel = app_.Selection();
        sel.WholeStory();
        std::string text = sel.Text();
        sel.SetRange(1, static_cast<long>(text.size() / 2));
        sel.SetText("edit\r");
        sel.MoveRight(wdCharacter, 3, wdExtend);
        sel.Delete();
        for (const auto& s : doc.State()->doc->Model().Stories()) s->dirty = true;
        doc.SaveAs(Path("damaged-out.docx"));
        Document back = app_.Documents().Add(Path("damaged-out.docx"));
        DocumentStories(back);
        back.Close();
        doc.Close();
      } catch (const Exception&) {
      }
    }
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// The table, shape and picture operations on documents with merged cells, nested tables, repeated
// header rows, text boxes, groups and pictures: the results open in LibreOffice and python-docx.
TEST_F(CorpusTest, TableShapeAndPictureOperationsKeepDocumentsReadable) {
  const char* names[] = {"lo-tables-rtl.docx", "lo-sections-shapes-notes.docx", "pd-sections-lists-fields.docx",
                         "dxt-table-in-table-corruption.docx", "pd-tbl-cell-props.docx", "pd-tbl-having-tables.docx",
                         "dxt-cover-page-data.docx", "pd-having-images.docx"};
  const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                               0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                               0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                               0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                               0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::ofstream(Path("dot.png"), std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  std::vector<std::string> outputs;
  for (const char* name : names) {
    std::string file = FidelityDocument(name);
    if (file.empty()) continue;  // one of the shared corpus's, which is not there
    SCOPED_TRACE(name);
    Document doc = app_.Documents().Add(file);
    Selection sel = app_.Selection();
    for (long i = 1; i <= doc.Tables().Count(); ++i) {
      Table t = doc.Tables().Item(i);
      for (long k = 1; k <= t.Tables().Count(); ++k) EXPECT_EQ(t.Tables().Item(k).NestingLevel(), 2);
      t.Range().Cells().Item(1).Select();
      sel.InsertRows(1);
      sel.SetText("new row");
    }
    for (long i = doc.Shapes().Count(); i >= 1; --i)
      if (doc.Shapes().Item(i).Type() == msoGroup) doc.Shapes().Item(i).Ungroup();
    sel.EndKey(wdStory);
    sel.InlineShapes().AddPicture(Path("dot.png"));
    sel.TypeText("\r");
    // Pictures, lists, fields and notes; a chart.
    std::vector<std::string> sources{file};
    for (const char* inserted : {"pd-sections-lists-fields.docx", "lo-sections-shapes-notes.docx",
                                 "pd-having-images.docx", "pd-shp-inline-shape-access.docx"})
      if (std::string other = FidelityDocument(inserted); !other.empty()) {
        sel.InsertFile(other, "", false, false, false);
        sources.push_back(other);
      }
    doc.Tables().Add(sel.Range(), 2, 3);
    std::string out = Path("ops-" + std::string(name));
    doc.SaveAs(out);
    doc.Close();
    EXPECT_EQ(ProblemsAdded(sources, out), "");
    outputs.push_back(out);
    Document back = app_.Documents().Add(out);
    EXPECT_GE(back.InlineShapes().Count(), 1);
    back.Close();
  }
  if (std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0) {
    for (const std::string& out : outputs) {
      std::string cmd = "/usr/bin/python3 -c 'import sys, docx; docx.Document(sys.argv[1])' '" + out + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << out;
    }
  }
  if (LibreOfficeAvailable()) {
    // A profile of its own: another LibreOffice running with the default one would take the job.
    std::string cmd = "cd '" + dir_.string() + "' && soffice -env:UserInstallation=file://" + dir_.string() +
                      "/lo-profile --headless --convert-to pdf --outdir pdf";
    for (const std::string& out : outputs) cmd += " '" + out + "'";
    cmd += " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    for (const std::string& out : outputs) {
      fs::path pdf = dir_ / "pdf" / fs::path(out).filename().replace_extension(".pdf");
      EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 0) << pdf;
    }
  }
}

}  // namespace
}  // namespace kestrane::word::testing

namespace kestrane::word::testing {
namespace {

// The kestrane program the build made: ctest names it; a test binary run by hand looks beside itself.
std::string KestraneProgram() {
  if (const char* cli = std::getenv("KESTRANE_CLI"); cli != nullptr && *cli != '\0') return cli;
  const fs::path built = fs::path(KESTRANE_BINARY_DIR) / "kestrane";
  return fs::exists(built) ? built.string() : "";
}

// Every document rendered as a user renders it, with every story switch on: a tag at the start
// of each of its stories (main text, headers, footers, text boxes, notes, comments) is filled, the
// render succeeds, and the report gains no schema or cross-part problem. A header's picture or a
// footer's line, a shape without text, must not stop the report.
TEST_F(CorpusTest, RenderedWithEveryStorySwitchOnEachStoryFilled) {
  const std::string kestrane = KestraneProgram();
  if (kestrane.empty()) GTEST_SKIP() << "the kestrane program is not built";
  std::vector<std::string> reports;
  for (const std::string& file : files_) {
    SCOPED_TRACE(file);
    const std::string name = fs::path(file).filename().string();
    const std::string tagged = Path("tagged-" + name), report = Path("report-" + name);
    {
      Document doc = app_.Documents().Add(file);
      ooxml::OoxmlDocument& d = *doc.State()->doc;
      for (const auto& part : d.Parts())
        for (model::Story* s : part->stories)
          Range(detail::RangeState::Make(doc.State(), s, 0, 0)).InsertBefore("<#STORY> ");
      doc.SaveAs(tagged);
      doc.Close();
    }
    const std::string command = "'" + kestrane + "' render --header-footer --text-tables --force -p STORY=filled '" +
                                tagged + "' -o '" + report + "' >'" + Path("render.log") + "' 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream log(Path("render.log"));
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << said;
    if (rc != 0) continue;
    reports.push_back(report);
    EXPECT_EQ(ProblemsAdded({file}, report), "");
    Document back = app_.Documents().Add(report);
    for (const StoryText& s : DocumentStories(back)) {
      EXPECT_EQ(s.text.find("<#STORY>"), std::string::npos) << s.name;
      EXPECT_NE(s.text.find("filled"), std::string::npos) << s.name;
    }
    back.Close();
  }
  // One python-docx run reads them all.
  if (!reports.empty() && std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0) {
    std::string cmd = "/usr/bin/python3 -c 'import sys, docx\nfor f in sys.argv[1:]: docx.Document(f)'";
    for (const std::string& report : reports) cmd += " '" + report + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // pandoc reads each as plain text, the filled tag of the main text among it.
  if (std::system("pandoc --version >/dev/null 2>&1") == 0) {
    for (const std::string& report : reports) {
      SCOPED_TRACE(report);
      const std::string text = Path("pandoc.txt");
      ASSERT_EQ(std::system(("pandoc -f docx -t plain '" + report + "' -o '" + text + "' 2>/dev/null").c_str()), 0);
      std::ifstream in(text);
      const std::string plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(plain.find("filled"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kestrane::word::testing
