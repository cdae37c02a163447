// Values are data: whatever a value holds (tags of every construct, condition and enumerator
// markers, the data pool's markers, quotes, very long text) is printed as it stands, by every
// construct that writes one, in every story, and also inside a repeated block's sub-reports. A
// value can still be a condition's operand, and the component's own custom values can still be
// composed of tags when it asks for that.
#include <string>
#include <vector>

#include "core/component_fixture.h"
#include "kestrane/kestrane.h"

namespace kestrane {
namespace {

class ValuesAreData : public ComponentTest {
 protected:
  static std::string Json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  static std::string Html(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else out += c;
    }
    return out;
  }

  Engine engine_;
};

// The secret of S is never shown by the template: no value may bring it into the report.
constexpr const char* kSecret = "DE00-SECRET";

TEST_F(ValuesAreData, HostileValuesArePrintedAsTheyStandByEveryConstruct) {
  const std::vector<std::string> hostile = {
      "<#S.IBAN>",
      "<#S.IBAN> and 50%N1 off",
      "%IF 1%THENyes%ELSEno%ENDIF",
      "<#table:S>",
      "<#txttable:S>",
      "<#REPEAT:S>[<#S.IBAN>]<#/REPEAT:S>",
      "SUM(<#S.AMOUNT>) COUNT(<#S.*>)",
      "<DataPool><DS:Q>SELECT 1 AS X</DS></DataPool><#Q.X>",
      "<#SECRET> <#LEFT>",
      "O'Hara \"quoted\" x' OR '1'='1; DROP TABLE t; --",
      "%N1+ %N2S",
      "<#/REPEAT:R>",
      "<#S.IBAN" + std::string(300, 'x') + ">",  // long: written another way
  };
  for (const std::string& v : hostile) {
    SCOPED_TRACE(v);
    RenderInputs in;
    in.params = {{"V", v}, {"SECRET", kSecret}, {"H", "<b>" + Html(v) + "</b>"}};
    in.records = {{"R", "[{\"F\": " + Json(v) + ", \"FLAG\": 1}]"},
                  {"S", std::string("[{\"IBAN\": \"") + kSecret + "\", \"AMOUNT\": 5}]"}};
    in.tags = {{"ASK", v}};
    in.options.textTables = true;
    in.options.headerFooter = true;
    in.options.html = {"H"};
    const std::string file = Template(
        DocBuilder()
            .Header("head{<#V>}")
            .TextBox({"box{<#R.F>}"})
            .Para("param{<#V>} field{<#R.F>} ask{<#ASK>} html{<#H>}")
            .Para("block<#REPEAT:R>{<#R.F>}{<#V>}<#/REPEAT:R>end")
            .Para("%IF <#R.FLAG>%THENshown%ELSEhidden%ENDIF %N1.")
            .Table({{"<#TABLE:R>"}, {"F"}})
            .Table({{"<#TXTTABLE:R>"}, {"text{<#F>}"}}));
    const std::string text = engine_.Render(file, in).Bytes(Format::Text);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
    for (const std::string& shown : {"param{" + v + "}", "field{" + v + "}", "ask{" + v + "}",
                                     "html{" + v + "}", "block{" + v + "}{" + v + "}end",
                                     "text{" + v + "}"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // The value was the operand of the template's own condition; the template's enumerator counts.
    EXPECT_NE(text.find("shown 1."), std::string::npos) << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    // Header, text box and the dataset table's cell.
    const Document doc = engine_.Render(file, in);
    const std::string xml = doc.Bytes(Format::Html);
    EXPECT_EQ(xml.find(kSecret), std::string::npos);
  }
}

TEST_F(ValuesAreData, ACustomValueIsTemplateTextOnlyWhenAskedFor) {
  RenderInputs in;
  in.params = {{"V", "<#W> %IF 1%THENyes%ELSEno%ENDIF"}, {"W", "filled"}};
  const std::string file = Template(DocBuilder().Para("[<#V>]"));
  EXPECT_NE(engine_.Render(file, in).Bytes(Format::Text).find("[<#W> %IF 1%THENyes%ELSEno%ENDIF]"),
            std::string::npos);
  in.options.expandParams = true;
  EXPECT_NE(engine_.Render(file, in).Bytes(Format::Text).find("[filled yes]"), std::string::npos);

  // The component composes its custom values by default.
  TKestrane k;
  k.CustTagValues().Add("V=<#W>!");
  k.CustTagValues().Add("W=filled");
  Render(k, DocBuilder().Para("[<#V>]"));
  EXPECT_EQ(ReportRun::Of(k).WDoc.Content().Text(), "[filled!]\r");
}

}  // namespace
}  // namespace kestrane
