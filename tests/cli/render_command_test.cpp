// `kestrane render`: parameters and tag answers, steps and marks, formats, refusing to overwrite,
// and one clear line for every error. Reports it writes are opened by LibreOffice and python-docx
// when they are installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "automation/doc_builder.h"
#include "automation/package/package.h"
#include "kestrane/automation/word.h"
#include "support/cli_run.h"

namespace {

using kestrane::word::testing::DocBuilder;
using namespace kestrane::testing;
namespace fs = std::filesystem;

// Googletest builds a new Render object for each test, so each one starts with its own dir_.
// Templates, data files and reports are all named through Path and land in that folder, and the
// command runs against the same folder, so tests can reuse names such as out.docx without meeting
// each other's files.
class Render : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Returns the unquoted path, so a caller puts it through Quote before it joins a command line.
  // With the default name a second call replaces t.docx: the loops below rely on that to get a new
  // template per case, and a path kept from an earlier call then names the newer document.
  std::string Template(const DocBuilder& b, const std::string& name = "t.docx") {
    b.Save(Path(name));
    return Path(name);
  }

  // The argument is command-line text as a shell reads it, not a list of words, so every path in
  // it has to be quoted by the caller. The status, output and error text come back together, and
  // the tests check status first because the report may not exist after a failure.
  CliRun Run(const std::string& args) { return RunKestrane("render " + args, dir_); }

  TempDir dir_;
};

// An unresolved tag does not fail the command, it only adds a line on stderr; that is why an empty
// err is asked for as well as status 0. A "%" or "<#" left in the text would mean a step or a tag
// that was not carried out.
TEST_F(Render, FillsTheLetterExample) {
  const std::string src = KESTRANE_SOURCE_DIR;
  const std::string out = Path("letter-report.docx");
  CliRun run = Run(Quote(src + "/examples/letter.docx") + " -o " + Quote(out) + " --params " +
                   Quote(src + "/examples/letter.params") + " --header-footer");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string text = ReportText(out);
  EXPECT_NE(text.find("Dear Ms Finch,"), std::string::npos) << text;
  EXPECT_NE(text.find("1. We prepare"), std::string::npos) << text;
  EXPECT_NE(text.find("3. You receive"), std::string::npos) << text;
  EXPECT_NE(text.find("Express delivery"), std::string::npos) << text;
  EXPECT_EQ(text.find("Standard delivery"), std::string::npos) << text;
  EXPECT_EQ(text.find("<#"), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;

  // Other readers open it too.
  if (PythonDocxInstalled()) {
    // The second argument is evaluated on the opened document d and gives t, and the third is the
    // condition t must meet. It looks at the page header, which the run was told to fill with
    // --header-footer.
    EXPECT_TRUE(PythonDocxHolds(out, "d.sections[0].header.paragraphs[0].text", "'Kestrel' in t and '<#' not in t"))
        << "python-docx";
  } else {
    std::cout << "python-docx is not installed: not checked with it\n";
  }
  if (LibreOfficeInstalled()) {
    // The PDF is looked for as well, so a converter that reports success without writing a file
    // still fails the test.
    EXPECT_TRUE(LibreOfficeConverts(dir_, out, "pdf")) << "LibreOffice";
    EXPECT_TRUE(fs::exists(Path("letter-report.pdf")));
  } else {
    std::cout << "LibreOffice is not installed: not checked with it\n";
  }
}

TEST_F(Render, ParametersTagsStepsMarksAndFormats) {
  // expected and err are compared whole, so an empty err asserts that nothing was printed. A case
  // with an unresolved tag still ends with status 0: the tag becomes nothing in the report and is
  // named on stderr.
  struct Case {
    const char* name;
    std::string text, args;
    std::string expected;  // the report's text, paragraphs ending in "\r"
    std::string err;
  };
  // In the second case "<#Who> <#x>" becomes "me ", and the warning quotes the paragraph as "me
  // x", with the open tag's name but not its marks. Where --steps leaves a step out, its marks
  // stay as plain text: with custtagvalues alone, <#A> turns into 1 while the whole %IF stands
  // untouched. Step names are accepted short or with their prefix, in any letter case.
  const std::vector<Case> cases = {
      {"parameters", "<#A> <#b>", "-p A=1 -p B=two", "1 two\r", ""},
      {"tag answers in any case", "<#Who> <#x>", "--tag WHO=me", "me \r",
       "unresolved tag: x (at body, paragraph 1 \"me x\")\n"},
      {"only some steps", "<#A> %IF 1%THENy%ELSEn%ENDIF", "-p A=1 --steps custtagvalues",
       "1 %IF 1%THENy%ELSEn%ENDIF\r", ""},
      {"full step names", "%N1+ <#Z>", "--steps rs60_Numerators,RS70_ONTAG", "2 \r",
       "unresolved tag: Z (at body, paragraph 1 \"2 Z\")\n"},
      {"other marks", "[[A]] <#A> [[B]]", "-p A=1 --marks '[[' ']]'", "1 <#A> \r",
       "unresolved tag: B (at body, paragraph 1 \"1 <#A> B\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One report name serves all the cases, so from the second case on the run needs --force.
    const std::string out = Path("out.docx");
    // Options before the template, which must not be taken for one more value.
    CliRun run = Run(c.args + " " + Quote(Template(DocBuilder().Para(c.text))) + " -o " +
                     Quote(out) + " --force");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReportText(out), c.expected);
  }
}

// The search for the closing mark must stop at the end of the paragraph. If it ran on, "customer,
// see" and the start of the next paragraph would be swallowed as one tag ending at the ">" of
// <#X>. Instead the first paragraph is kept letter for letter and X is still handled as a tag of
// its own.
TEST_F(Render, AStrayStartMarkIsLeftWithAWarning) {
  const std::string out = Path("out.docx");
  CliRun run = Run(Quote(Template(DocBuilder().Para("Dear <#customer, see").Para("<#X> total>"))) +
                   " -o " + Quote(out));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReportText(out), "Dear <#customer, see\r total>\r");
  EXPECT_EQ(run.err,
            "warning: \"<#\" is not closed in its paragraph or cell, left as it stands: \"<#customer, see\"\n"
            "unresolved tag: X (at body, paragraph 2 \"X total>\")\n");
}

// The values come from the clock, so only their shape can be checked. The format is chosen by the
// .txt ending of the output name, with no --format given.
TEST_F(Render, TodayAndTextFormat) {
  CliRun run = Run(Quote(Template(DocBuilder().Para("<#NOWDATE>|<#nowtime>"))) + " -o " +
                   Quote(Path("out.txt")));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(Path("out.txt"));
  EXPECT_GT(text.find('|'), 0u) << text;
  // The text file ends in "\r\n", so a bar followed by an empty time would give a size of exactly
  // the bar's position plus 3. Being greater than that takes at least one character of time.
  EXPECT_GT(text.size(), text.find('|') + 3) << text;
  EXPECT_EQ(text.find("<#"), std::string::npos);
}

// Word is asked to update the report's fields only with --ask-word-to-update, in a template with a
// settings part (the prompt goes in the settings' order) and in one without.
TEST_F(Render, WordIsAskedToUpdateFieldsOnlyWhenTold) {
  const std::string letter = Quote(std::string(KESTRANE_SOURCE_DIR) + "/examples/letter.docx");
  const std::string bare = Quote(Template(DocBuilder().Para("x")));
  const struct {
    std::string args;
    bool asked;
  } cases[] = {
      {letter, false}, {letter + " --ask-word-to-update", true}, {bare, false}, {bare + " --ask-word-to-update", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun run = Run(c.args + " -o " + Quote(Path("asked.docx")) + " --force");
    ASSERT_EQ(run.status, 0) << run.err;
    kestrane::word::Package report = kestrane::word::Package::Open(Path("asked.docx"));
    // A report without a settings part counts as one that does not ask, which is a valid result
    // for the bare template when the option is not given.
    const std::string settings = report.Has("word/settings.xml") ? report.Read("word/settings.xml") : "";
    EXPECT_EQ(settings.find("<w:updateFields w:val=\"true\"/>") != std::string::npos, c.asked) << settings;
    if (c.asked) {
      // A settings part is found through a relationship from the main document, so writing the
      // part alone would have no effect. This matters most for the bare template, where both the
      // part and its relationship may have to be added.
      bool related = false;
      for (const auto& r : report.Relationships("word/document.xml")) related |= r.target == "settings.xml";
      EXPECT_TRUE(related);
      // The elements of the settings part have a fixed order in the schema, with updateFields
      // ahead of compat. Appending the prompt at the end would break that order. Settings without
      // a compat element leave nothing to compare.
      const std::size_t compat = settings.find("<w:compat");
      if (compat != std::string::npos) EXPECT_LT(settings.find("<w:updateFields"), compat) << settings;
    }
  }
}

// Three ways to the same decision: no --force and no answer keeps the file with status 1, --force
// replaces it, and on a terminal the answer decides. The file's content is checked along with the
// status, since a refusal that came after opening the file for writing would already have emptied
// it.
TEST_F(Render, RefusesToOverwriteWithoutForce) {
  const std::string t = Quote(Template(DocBuilder().Para("x")));
  const std::string out = Path("out.docx");
  std::ofstream(out) << "mine";
  CliRun run = Run(t + " -o " + Quote(out));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(out), "mine");
  EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
  EXPECT_EQ(Run(t + " -o " + Quote(out) + " --force").status, 0);
  EXPECT_EQ(ReportText(out), "x\r");

  // On a terminal the question is asked; script(1) gives the command one.
  if (std::system("command -v script >/dev/null 2>&1") != 0) {
    std::cout << "script is not installed: the question on a terminal is not checked\n";
    return;
  }
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(answer);
    // The file is put back for each answer, so that "mine" after the run can only mean the command
    // left it alone.
    std::ofstream(out) << "mine";
    // The answer reaches the terminal through the pipe. With -e, script ends with the status of
    // the command it ran, and a pipeline's status is that of its last command, so std::system
    // returns kestrane's own status. The single quotes made by Quote survive inside the double
    // quotes given to -c.
    const std::string command = std::string("printf '") + answer + "\\n' | script -qec \"" +
                                KESTRANE_CLI + " render " + t + " -o " + Quote(out) +
                                "\" /dev/null >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A shell ended by a signal has no exit status, so it is mapped to -1, which matches neither
    // expected value.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, answer[0] == 'y' ? 0 : 1);
    EXPECT_EQ(ReadFile(out) == "mine", answer[0] == 'n');
  }
}

// Every case must be refused with status 1, and --force does not change that: it allows replacing
// an existing report, not writing into a special file, through a link naming nothing, or over
// something the same command reads. The contents are compared after the loop, because several
// cases share the same files.
TEST_F(Render, TheOutputIsAPlainFileAndNeverAnInput) {
  const std::string t = Template(DocBuilder().Para("x"));
  const std::string templateBytes = ReadFile(t);
  std::ofstream(Path("params")) << "A=1\n";
  std::ofstream(Path("people.csv")) << "NAME\nAnn\n";
  // Opening a FIFO for writing waits until somebody reads from it. Nobody does here, so the
  // command has to recognise the FIFO before opening it, or this test would hang.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink(t, Path("to-template.docx"));
  // An existence check that follows links reports this name as free, although something stands
  // there. Writing through the link would create nothing.docx, which is why that file must still
  // be absent at the end.
  fs::create_symlink(Path("nothing.docx"), Path("dangling.docx"));
  struct Case {
    const char* name;
    std::string out, options;
  };
  // The input files cover each way a file can enter the command: as the template (also under a
  // second name), through --params, through a value given as @FILE, and as the source of a
  // dataset. A check that compared names as text would miss the link.
  const std::vector<Case> cases = {
      {"a FIFO", Path("fifo"), "--format txt --force"},
      {"the template", t, "--force"},
      {"the template through a link", Path("to-template.docx"), "--force"},
      {"the parameters file", Path("params"), "--params " + Quote(Path("params")) + " --format txt --force"},
      {"a value file", Path("params"), "-p " + Quote("A=@" + Path("params")) + " --format txt --force"},
      {"a dataset's file", Path("people.csv"), "-d P=csv:" + Quote(Path("people.csv")) + " --format txt --force"},
      {"a link naming nothing, without --force", Path("dangling.docx"), ""},
      {"a link naming nothing, with --force", Path("dangling.docx"), "--force"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run = Run(Quote(t) + " -o " + Quote(c.out) + " " + c.options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_EQ(ReadFile(t), templateBytes);
  EXPECT_EQ(ReadFile(Path("params")), "A=1\n");
  EXPECT_EQ(ReadFile(Path("people.csv")), "NAME\nAnn\n");
  EXPECT_FALSE(fs::exists(Path("nothing.docx")));
}

TEST_F(Render, EveryFormatReplacesItsFileAtomically) {
  const std::string t = Template(DocBuilder().Para("<#A>"));
  // A link to an existing report: the report is replaced, the link stays.
  fs::create_directories(dir_.Path() / "reports");
  std::ofstream(Path("reports/r.txt")) << "old";
  // The target is relative, so it is resolved from the folder the link lies in, not from the
  // command's working folder.
  fs::create_symlink("reports/r.txt", Path("r.txt"));
  CliRun run = Run(Quote(t) + " -p A=new -o " + Quote(Path("r.txt")) + " --force");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(Path("r.txt")));
  EXPECT_EQ(ReadFile(Path("reports/r.txt")), "new\r\n");

  // Set-ID bits of a replaced file are not carried over.
  ASSERT_EQ(::chmod(Path("reports/r.txt").c_str(), 06755), 0);
  // 06755 is 0755 plus the set-user-ID and set-group-ID bits. The result must be exactly 0755, so
  // the ordinary permissions of the old file carry over to the new one while the two special bits
  // are dropped.
  ASSERT_EQ(Run(Quote(t) + " -p A=again -o " + Quote(Path("r.txt")) + " --force").status, 0);
  EXPECT_EQ(fs::status(Path("reports/r.txt")).permissions(), static_cast<fs::perms>(0755));

  // Every format arrives as a new file renamed over the old one, never written into it (a write
  // into it that failed half-way would leave the old report cut short).
  for (const char* name : {"plain.txt", "plain.html", "plain.docx"}) {
    SCOPED_TRACE(name);
    std::ofstream(Path(name)) << "old";
    // The inode number tells the two ways of writing apart: writing into the old file keeps its
    // inode, while renaming a finished new file over it brings a different one. The content alone
    // would look the same either way.
    struct stat before {}, after {};
    ::stat(Path(name).c_str(), &before);
    ASSERT_EQ(Run(Quote(t) + " -p A=1 -o " + Quote(Path(name)) + " --force").status, 0);
    ::stat(Path(name).c_str(), &after);
    EXPECT_NE(before.st_ino, after.st_ino);
  }

  // Standard output.
  run = Run(Quote(t) + " -p A=out -o - --format txt");
  // With "-" there is no file ending to go by, so --format names the format. The output must be
  // the report and nothing else.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "out\r\n");
}

TEST_F(Render, ErrorsEndWithOneLine) {
  // These are the four bytes a ZIP file begins with, followed by text that is no archive, so the
  // file looks like a package at first and fails when it is opened.
  std::ofstream(Path("broken.docx"), std::ios::binary) << "PK\x03\x04 broken";
  const std::string t = Quote(Template(DocBuilder().Para("x")));
  const std::string out = " -o " + Quote(Path("out.docx"));
  // Status 1 stands for work that failed and 2 for a command line that was wrong. errStart is
  // compared only for status 1, so the usage cases leave it empty. Whatever the status, no
  // out.docx may be left behind, which also lets the cases share one output name.
  struct Case {
    const char* name;
    std::string args;
    int status;
    std::string errStart;
  };
  const std::vector<Case> cases = {
      {"missing template", Quote(Path("none.docx")) + out, 1,
       "kestrane: Template " + Path("none.docx") + " not found!\n"},
      {"broken document", Quote(Path("broken.docx")) + out, 1, "kestrane: " + Path("broken.docx") + ": "},
      {"unknown step", t + out + " --steps nonsense", 2, ""},
      {"unknown format", t + out + " --format xyz", 2, ""},
      {"bad parameter", t + out + " -p novalue", 2, ""},
      {"no output", t, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 1) {
      // rfind with position 0 can only match at the very start, so this tests for a prefix.
      EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("out.docx")));
  }
}

// Where a part is not well-formed XML 1.0: its structure, then every character of its text (raw,
// and as its character references decode) against the characters XML allows. "" when it is.
std::string XmlFault(const std::string& bytes) {
  // Decodes UTF-8 by hand and returns the first fault, or "" for good text. It serves twice: on
  // the raw bytes of a part, and on each value after the parser has decoded its character
  // references.
  auto badText = [](const std::string& s) -> std::string {
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // The lead byte gives the length: 0xC3 is 110 in its top bits, so two bytes. A continuation
      // byte in lead position, or 0xFF, fits no pattern and gives 0, which the next line reports,
      // as it does a sequence running past the end.
      int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0 || i + len > s.size()) return "bad UTF-8 at byte " + std::to_string(i);
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. For C3 A9, 0xC3 leaves 3, and 3 shifted by 6 with 0x29 added gives 0xE9. ED A0
      // 80 gives 0xD800, a surrogate, and C0 80 gives 0; the ranges below refuse both.
      char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
      if (!allowed) return "character U+" + std::to_string(static_cast<unsigned long>(cp)) + " at byte " + std::to_string(i);
      i += static_cast<std::size_t>(len);
    }
    return "";
  };
  // The characters come first because pugixml does not hold them against XML's permitted ranges,
  // so a raw control character could pass the parse. The parse then checks the structure.
  if (std::string bad = badText(bytes); !bad.empty()) return bad;
  pugi::xml_document d;
  if (pugi::xml_parse_result r = d.load_buffer(bytes.data(), bytes.size()); !r) return r.description();
  // A local struct cannot use the enclosing function's variables, so the check is handed to it as
  // a std::function. This pass finds what the raw bytes hide: "&#1;" is plain ASCII in the file
  // and becomes U+0001 only once decoded.
  struct Walker : pugi::xml_tree_walker {
    std::function<std::string(const std::string&)> check;
    std::string fault;
    // Returning false ends the traversal, so fault holds the first problem found. The test inside
    // the attribute loop serves the same end: a good attribute after a bad one would otherwise
    // overwrite the message with "".
    bool for_each(pugi::xml_node& n) override {
      fault = check(n.value());
      for (pugi::xml_attribute a : n.attributes())
        if (fault.empty()) fault = check(a.value());
      return fault.empty();
    }
  } walker;
  walker.check = badText;
  d.traverse(walker);
  return walker.fault;
}

TEST_F(Render, EveryPartIsWellFormedWhateverTheValues) {
  // Random values made of what XML 1.0 cannot hold (controls, U+FFFE, U+FFFF, a surrogate written
  // as UTF-8, broken UTF-8) among ordinary text, in the body, a table and a text box.
  const std::vector<std::string> pieces = {
      "a", " ", "<&>\"'", "\t", "\x01", "\x0b", "\x0c", "\x1f", "\x7f", "\xef\xbf\xbe", "\xef\xbf\xbf",
      "\xed\xa0\x80", "\xed\xbf\xbf", "\xff", "\xc0\x80", "\xf0\x9f\x98\x80", "\xe2\x80\xa8", "\xef\xbf\xbd", "\xc3\xa9"};
  // The seed is fixed and the numbers are taken with % instead of a library distribution, whose
  // results may differ between implementations. A failing round therefore fails again in the same
  // way.
  std::mt19937 rng(2026);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::ofstream params(Path("values.params"), std::ios::binary);
    std::string body;
    for (int v = 0; v < 12; ++v) {
      std::string value;
      // Zero to nine pieces, so empty values occur too. No piece contains a line feed or a
      // carriage return, which keeps each value on its one line of the parameters file.
      for (std::size_t k = rng() % 10; k > 0; --k) value += pieces[rng() % pieces.size()];
      params << "V" << v << "=" << value << "\n";
      body += "<#V" + std::to_string(v) + "> ";
    }
    // The stream is still in scope when the command runs, so it must be closed here to get the
    // values out of its buffer and into the file.
    params.close();
    const std::string t = Template(DocBuilder().Para(body).Table({{body, "x"}}).TextBox({body}));
    const std::string out = Path("out.docx");
    CliRun run = Run(Quote(t) + " -o " + Quote(out) + " --force --params " + Quote(Path("values.params")));
    ASSERT_EQ(run.status, 0) << run.err;
    kestrane::word::Package report = kestrane::word::Package::Open(out);
    for (const std::string& part : report.PartNames())
      EXPECT_EQ(XmlFault(report.Read(part)), "") << part;
  }
  // RTF input naming characters XML cannot hold: U+FFFF (as \u-1), a lone surrogate, a control.
  std::ofstream(Path("t.rtf")) << "{\\rtf1\\ansi a\\u-1?b\\u-10240?c\\u1?d\\u-2?e}";
  CliRun run = Run(Quote(Path("t.rtf")) + " -o " + Quote(Path("rtf.docx")) + " --force");
  ASSERT_EQ(run.status, 0) << run.err;
  kestrane::word::Package report = kestrane::word::Package::Open(Path("rtf.docx"));
  for (const std::string& part : report.PartNames()) EXPECT_EQ(XmlFault(report.Read(part)), "") << part;
  // The lone surrogate becomes U+FFFD, and the other three characters vanish. The literal is split
  // because c, d and e are hexadecimal digits and would otherwise be read as part of the \xBD
  // escape.
  EXPECT_EQ(ReportText(Path("rtf.docx")), "ab\xEF\xBF\xBD" "cde\r");
}

TEST_F(Render, ParamsFileWithAByteOrderMark) {
  // The mark is not part of the first name: both lines fill their tags, without a warning.
  std::ofstream(Path("bom.params"), std::ios::binary) << "\xEF\xBB\xBF" "A=1\r\nB=2\r\n";
  // The lines of the parameters file end in "\r\n", so the exact text "1-2" also shows that the
  // carriage return is not taken into the value.
  const std::string t = Template(DocBuilder().Para("<#A>-<#B>"));
  CliRun run = Run(Quote(t) + " -o " + Quote(Path("bom.docx")) + " --force --params " + Quote(Path("bom.params")));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReportText(Path("bom.docx")), "1-2\r");
}

// A join named field by field; the join on shared names that matches no master record is warned of.
TEST_F(Render, MastersJoinOnNamedFields) {
  // The data is laid out so that only the named join works. Both sets have ID and CITY, but the
  // order IDs 10 to 12 never equal a customer's 1 or 2 and the cities differ too. Ann's two orders
  // are not adjacent, so the join has to select records and not just take a run of them.
  std::ofstream(Path("c.csv")) << "ID,NAME,CITY\n1,Ann,Bath\n2,Bo,York\n";
  std::ofstream(Path("o.json")) << R"([{"ID": 10, "CUSTOMER_ID": 1, "CITY": "x", "ITEM": "tea"},
                                      {"ID": 11, "CUSTOMER_ID": 2, "CITY": "y", "ITEM": "jam"},
                                      {"ID": 12, "CUSTOMER_ID": 1, "CITY": "z", "ITEM": "cups"}])";
  const std::string t = Template(DocBuilder().Para("<#REPEAT:C><#C.NAME>: <#REPEAT:O><#O.ITEM> <#/REPEAT:O>|<#/REPEAT:C>"));
  const std::string d = " -d " + Quote("C=csv:" + Path("c.csv")) + " -d " + Quote("O=json:" + Path("o.json"));
  // The form is DETAIL=MASTER:detail field=master field. For Ann, ID 1 picks the orders whose
  // CUSTOMER_ID is 1, tea and cups, and Bo's 2 picks jam.
  CliRun run = Run(Quote(t) + " -o " + Quote(Path("j.docx")) + " --force" + d + " --master O=C:CUSTOMER_ID=ID");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReportText(Path("j.docx")), "Ann: tea cups |Bo: jam |\r");

  // Without named fields the join falls back on the names both sets share. That matches nothing
  // here, yet it may be what the data holds, so the run succeeds and only warns.
  run = Run(Quote(t) + " -o " + Quote(Path("s.docx")) + " --force" + d + " --master O=C");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("O follows C on the fields they share (ID, CITY) and no record of C has one of O"),
            std::string::npos) << run.err;

  // A pair without its master field, a pair without its detail field, and a master that no -d
  // names can all be told from the command line, hence status 2.
  for (const char* bad : {"O=C:CUSTOMER_ID", "O=C:=ID", "O=X:A=B"}) {
    SCOPED_TRACE(bad);
    run = Run(Quote(t) + " -o " + Quote(Path("bad.docx")) + " --force" + d + " --master " + bad);
    EXPECT_EQ(run.status, 2) << run.err;
  }
  // A field the join names that the data lacks is the data's fault.
  run = Run(Quote(t) + " -o " + Quote(Path("bad.docx")) + " --force" + d + " --master O=C:CUSTOMER=ID");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("no field CUSTOMER of the detail"), std::string::npos) << run.err;
}

// Parameters from a JSON object file and from value files (-p NAME=@FILE, "@@" for a leading "@").
TEST_F(Render, ParamsFromJsonAndValueFiles) {
  // One value of each plain JSON kind. The number must arrive as 2.50, the way it is written, and
  // not as 2.5; null fills its tag with nothing, which counts as an answer and so brings no
  // warning.
  std::ofstream(Path("p.json"), std::ios::binary)
      << "\xEF\xBB\xBF{\"A\": \"x y\", \"N\": 2.50, \"B\": true, \"Z\": null}";
  std::ofstream(Path("note.txt"), std::ios::binary) << "line 1\nline 2";
  const std::string t = Template(DocBuilder().Para("<#A>|<#N>|<#B>|<#Z>|<#NOTE>|<#AT>"));
  CliRun run = Run(Quote(t) + " -o " + Quote(Path("p.docx")) + " --force --params " + Quote(Path("p.json")) +
                   " -p " + Quote("NOTE=@" + Path("note.txt")) + " -p AT=@@home");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string text = ReportText(Path("p.docx"));
  // The two lines of the note are looked for separately, so the test does not depend on how the
  // break between them is represented in the report.
  EXPECT_NE(text.find("x y|2.50|true||line 1"), std::string::npos) << text;
  EXPECT_NE(text.find("line 2|@home"), std::string::npos) << text;

  struct Case {
    std::string args, error;
  };
  std::ofstream(Path("nested.json")) << "{\"A\": {\"B\": 1}}";
  std::ofstream(Path("list.json")) << "[1]";
  // Each fault is found while the parameters are being read, and counts as wrong usage with status
  // 2, even where a missing or unsuitable file is the cause.
  const std::vector<Case> faults = {
      {"-p " + Quote("A=@" + Path("missing.txt")), "cannot read the value file of A"},
      {"--params " + Quote(Path("nested.json")), "the value of \"A\" is not a string"},
      {"--params " + Quote(Path("list.json")), "expected an object"},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.args);
    CliRun bad = Run(Quote(t) + " -o " + Quote(Path("bad.docx")) + " --force " + c.args);
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_NE(bad.err.find(c.error), std::string::npos) << bad.err;
  }
}

TEST_F(Render, FillsTheOrderLetterFromItsDatabase) {
  const std::string src = KESTRANE_SOURCE_DIR;
  const std::string db = "sqlite:" + src + "/examples/orders.db";
  const std::string out = Path("order-letter.docx");
  // The three queries form a chain: ORDERS yields one record, whose CUSTOMER_ID and ORDER_NO fill
  // the :CUSTOMER_ID and :ORDER_NO parameters of its two details. The second --master is in lower
  // case to show that dataset names match in any case.
  CliRun run = Run(
      Quote(src + "/examples/order-letter.docx") + " -o " + Quote(out) + " --header-footer" +
      " -d " + Quote("ORDERS=" + db + "#SELECT * FROM orders WHERE order_no = 10452") +
      " -d " + Quote("CUSTOMER=" + db + "#SELECT * FROM customers WHERE customer_id = :CUSTOMER_ID") +
      " -d " + Quote("LINES=" + db + "#SELECT * FROM order_lines WHERE order_no = :ORDER_NO") +
      " --master CUSTOMER=ORDERS --master lines=orders");
  ASSERT_EQ(run.status, 0) << run.err;
  // The report is read back through the library's document interface, since the checks need single
  // cells, the header and the shapes, not just the running text.
  auto w = kestrane::word::CreateOleObject("Word.Application");
  kestrane::word::Document doc = w.Documents().Add(out);
  const std::string text = doc.Content().Text();
  EXPECT_NE(text.find("Dear Ms Finch,"), std::string::npos) << text;
  EXPECT_NE(text.find("It holds 4 lines, 45 items in all, for 419.50 GBP"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Deliver to the side door.\rRing twice before 7 am."), std::string::npos)
      << text;
  EXPECT_EQ(text.find("<#"), std::string::npos) << text;
  // The order's lines: the heading, one row per line in the database's order, the total row.
  ASSERT_EQ(doc.Tables().Count(), 1);
  kestrane::word::Table lines = doc.Tables().Item(1);
  ASSERT_EQ(lines.Rows().Count(), 6);
  // Rows and columns count from 1. A cell's text ends in control characters that mark its end, and
  // these are stripped. The cast matters where char is signed: a UTF-8 byte such as 0xA9 would be
  // negative, count as less than 32 and be cut off as well.
  auto cell = [&](long row, long column) {
    std::string t = lines.Cell(row, column).Range().Text();
    while (!t.empty() && static_cast<unsigned char>(t.back()) < 32) t.pop_back();
    return t;
  };
  // Row 1 is the heading, rows 2 to 5 are the four order lines, and row 6 is the total. Checking
  // the first and the last line pins down their order.
  EXPECT_EQ(cell(2, 1), "Stone-ground flour, 25 kg");
  EXPECT_EQ(cell(2, 3), "21.50");
  EXPECT_EQ(cell(5, 1), "Proving baskets");
  EXPECT_EQ(cell(5, 4), "128.00");
  EXPECT_EQ(cell(6, 2), "45");
  EXPECT_EQ(cell(6, 4), "419.50");
  EXPECT_EQ(doc.Sections().Item(1).Headers().Item(1).Range().Text(),
            "Kestrel Supplies Ltd \xC2\xB7 Order 10452 \xC2\xB7 Marlow & Finch Bakery\r");
  // The logo, shrunk to its text box; the address in the other one.
  bool logo = false, address = false;
  // The order of the shapes is not assumed: the one holding a single picture is taken for the
  // logo, and any one may hold the address. The margin of 0.01 allows for rounding when sizes are
  // converted.
  for (long i = 1; i <= doc.Shapes().Count(); ++i) {
    kestrane::word::Shape shape = doc.Shapes().Item(i);
    kestrane::word::Range frame = shape.TextFrame().TextRange();
    if (frame.InlineShapes().Count() == 1) {
      logo = true;
      EXPECT_LE(frame.InlineShapes().Item(1).Width(), shape.Width() + 0.01);
      EXPECT_LE(frame.InlineShapes().Item(1).Height(), shape.Height() + 0.01);
    }
    address = address || frame.Text().find("7 Mill Lane") != std::string::npos;
  }
  EXPECT_TRUE(logo);
  EXPECT_TRUE(address);
  w.Quit();

  if (PythonDocxInstalled()) {
    EXPECT_TRUE(PythonDocxHolds(out, "' '.join(p.text for p in d.paragraphs)", "'Ms Finch' in t and '<#' not in t"))
        << "python-docx";
  }
  if (LibreOfficeInstalled()) {
    EXPECT_TRUE(LibreOfficeConverts(dir_, out, "pdf")) << "LibreOffice";
    EXPECT_TRUE(fs::exists(Path("order-letter.pdf")));
  }
}

TEST_F(Render, DatasetsThatFailStopTheCommand) {
  std::ofstream(Path("people.csv")) << "NAME,CITY\nAnn,Bath\n";
  const std::string db = "sqlite:" + std::string(KESTRANE_SOURCE_DIR) + "/examples/orders.db";
  const std::string t = Quote(Template(DocBuilder().Para("<#P.NAME> <#Q.NAME>")));
  const std::string out = " -o " + Quote(Path("out.docx"));
  // For status 1 the error must name the source as it was given, so that a user with several
  // datasets can tell which one failed.
  struct Case {
    const char* name;
    std::string args, source;  // source: the one the error line must name (status 1)
    int status;
  };
  const std::vector<Case> cases = {
      {"missing file", "-d " + Quote("P=csv:" + Path("none.csv")), "csv:" + Path("none.csv"), 1},
      {"a line past --max-line", "-d " + Quote("P=csv:" + Path("people.csv")) + " --max-line 8",
       "csv:" + Path("people.csv") + ": line 1 is longer than 8 bytes", 1},
      {"bad query", "-d " + Quote("P=" + db + "#SELECT nonsense FROM nowhere"),
       db + "#SELECT nonsense FROM nowhere", 1},
      {"no NAME=", "-d " + Quote("csv:" + Path("people.csv")), "", 2},
      {"unknown master", "-d " + Quote("P=csv:" + Path("people.csv")) + " --master P=Z", "", 2},
      {"masters in a loop",
       "-d " + Quote("P=" + db + "#customers") + " -d " + Quote("Q=" + db + "#orders") +
           " --master P=Q --master Q=P",
       "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun run = Run(t + out + " " + c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 1) {
      EXPECT_NE(run.err.find(c.source), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("out.docx")));
  }
  // Entries are listed in command-line order, each named as given, in any letter case.
  CliRun run = Run(t + out + " -d " + Quote("p=csv:" + Path("people.csv")) + " -d " +
                   Quote("Q=" + db + "#SELECT name FROM customers WHERE customer_id = 8"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The dataset was given as "p" and the tag asks for P.NAME, so a match here depends on letter
  // case being ignored.
  EXPECT_EQ(ReportText(Path("out.docx")), "Ann O'Neill Tea Rooms\r");
  // A detail that is no query follows its master on the fields they share.
  std::ofstream(Path("sites.csv")) << "NAME,SITE\nMarlow & Finch Bakery,Mill Lane\nO'Neill Tea Rooms,Quay Street\n";
  const std::string sites = Quote(Template(DocBuilder().Para("<#Q.NAME>: <#P.SITE>")));
  // P is listed ahead of its master Q, so the order of the options must not matter. The matching
  // site is the second row of the file; "Mill Lane" in the result would mean that P stayed on its
  // first record.
  run = Run(sites + out + " --force -d " + Quote("P=csv:" + Path("sites.csv")) + " -d " +
            Quote("Q=" + db + "#SELECT name FROM customers WHERE customer_id = 8") + " --master P=Q");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReportText(Path("out.docx")), "O'Neill Tea Rooms: Quay Street\r");
}

}  // namespace

// Each kind of table from a -d dataset; --no-text-tables and --no-auto-tables switch their kinds off.
// The reports open in python-docx and LibreOffice when they are installed.
TEST_F(Render, TablesFromDatasets) {
  std::ofstream(Path("people.csv")) << "NAME,CITY\nAnn,Bath\nBo,York\n";
  // Three uses of one dataset: a table with its own heading and a row of field names, a text table
  // whose row is free text with tags, and a marker in an ordinary paragraph. The designed heading
  // reads "Name" and "City", so "NAME" and "CITY" in neighbouring cells can only come from the
  // automatic table.
  const std::string tpl = Template(DocBuilder()
                                       .Table({{"Name", "City"}, {"<#table:P>", ""}, {"NAME", "CITY"}})
                                       .Para("")
                                       .Table({{"<#txttable:P>"}, {"<#NAME> of <#CITY>"}})
                                       .Para("auto: <#table:P>"));
  const std::string d = " -d " + Quote("P=csv:" + Path("people.csv"));
  // The strings are searched for in the report's text, where "\r\a" ends a cell. "Ann\r\aBath\r\a"
  // therefore proves two neighbouring cells and not just two words somewhere in the text.
  struct Case {
    const char* name;
    std::string options;
    std::vector<std::string> present, absent;
  };
  // The command answers tags left at the end with nothing, so a marker left as text is gone too.
  const std::vector<Case> cases = {
      {"defaults", "", {"Ann\r\aBath\r\a", "Bo\r\aYork\r\a", "NAME\r\aCITY\r\a", "Ann of Bath\r\a", "Bo of York\r\a"}, {}},
      {"the old switch", " --text-tables", {"Ann of Bath\r\a", "Bo of York\r\a"}, {}},
      {"no text tables", " --no-text-tables", {"Ann\r\aBath\r\a"}, {"Ann of"}},
      {"no automatic tables", " --no-auto-tables", {"Bo\r\aYork\r\a"}, {"NAME\r\aCITY\r\a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path("tables.docx");
    CliRun run = Run(Quote(tpl) + " -o " + Quote(out) + " --force" + d + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReportText(out);
    for (const std::string& s : c.present) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
  }
  // This is the report of the last case, the one without automatic tables, since each run replaced
  // the file before it. In the Python check t is a list of cell texts, so 'Bo' must be the whole
  // content of a cell; "Bo of York" would not satisfy it.
  const std::string out = Path("tables.docx");
  if (PythonDocxInstalled()) {
    EXPECT_TRUE(PythonDocxHolds(out, "[x.text for u in d.tables for r in u.rows for x in r.cells]",
                                "'Bo' in t and 'Bath' in t"))
        << "python-docx";
  }
  if (LibreOfficeInstalled()) {
    EXPECT_TRUE(LibreOfficeConverts(dir_, out, "pdf")) << "LibreOffice";
    EXPECT_TRUE(fs::exists(Path("tables.pdf")));
  }
}

// --html, --markdown, --link and --merge-equal reach the report: formatting, a hyperlink and
// merged cells in the saved XML; undeclared values stay text; bad declarations are usage errors.
TEST_F(Render, DeclaredValues) {
  // The two records share GRP, so there is something to merge, and only the first has a web
  // address as its URL.
  std::ofstream(Path("l.json")) << R"([{"NAME":"a","DESC":"**x**","GRP":"g","URL":"https://a.example"},
                                      {"NAME":"b","DESC":"*y*","GRP":"g","URL":"javascript:no"}])";
  const std::string tpl = Quote(Template(DocBuilder().Para("<#V>").Table(
      {{"<#table:L>", "", ""}, {"NAME", "DESC", "GRP"}})));
  const std::string common = tpl + " -o " + Quote(Path("out.docx")) + " --force -p " + Quote("V=<b>bold</b>") +
                             " -d " + Quote("L=json:" + Path("l.json"));
  // The package is opened anew on each call, because every run writes out.docx again.
  auto part = [&](const std::string& name) {
    kestrane::word::Package p = kestrane::word::Package::Open(Path("out.docx"));
    return p.Has(name) ? p.Read(name) : "";
  };
  auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };

  CliRun run = Run(common + " --html V --markdown l.desc --link L.NAME=L.URL --merge-equal L.GRP");
  ASSERT_EQ(run.status, 0) << run.err;
  // Each cell ends in "\r\a", and so does each row. The second row reads b, y and an empty cell:
  // its "g" is gone because that cell now continues the merged one above. The row that held the
  // marker is gone too.
  EXPECT_EQ(ReportText(Path("out.docx")), "bold\ra\r\ax\r\ag\r\a\r\ab\r\ay\r\a\r\a\r\a\r");
  const std::string xml = part("word/document.xml");
  EXPECT_EQ(count(xml, "<w:b w:val=\"1\"/>"), 2u) << "<b> and **";
  EXPECT_EQ(count(xml, "<w:i w:val=\"1\"/>"), 1u);
  EXPECT_EQ(count(xml, "<w:hyperlink "), 1u) << "b's javascript: is no link";
  // The document part refers to a link only by an id; the address itself is kept in the
  // relationships part, so it is looked for there.
  EXPECT_NE(part("word/_rels/document.xml.rels").find("https://a.example"), std::string::npos);
  // One "restart" means a single merged group, begun in the first record's row.
  EXPECT_EQ(count(xml, "<w:vMerge w:val=\"restart\"/>"), 1u);

  // The same data and template without declarations: the marks of both notations appear as typed,
  // and the equal cells both keep their "g".
  run = Run(common);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReportText(Path("out.docx")), "<b>bold</b>\ra\r\a**x**\r\ag\r\a\r\ab\r\a*y*\r\ag\r\a\r\a\r");

  // In order: no URL field, a dataset nobody defined, a field without its dataset, one value
  // declared in two notations (V and v are the same name), and an empty name. The valid options in
  // common stay in place, so the added one alone is what is refused.
  for (const char* bad : {"--link L.NAME", "--link L.NAME=M.URL", "--merge-equal GRP", "--html V --markdown v",
                          "--html ''"}) {
    SCOPED_TRACE(bad);
    run = Run(common + " " + bad);
    EXPECT_EQ(run.status, 2) << run.err;
  }
}
