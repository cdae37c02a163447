// The parse pipeline: what runs whatever the steps, and how the document is settled.
#include "core/component_fixture.h"

namespace kestrane {
namespace {

class Pipeline : public ComponentTest {};

TEST_F(Pipeline, StepsLeftOutLeaveTheirConstructsButThePoolGoes) {
  TKestrane k;
  k.SetSteps({});
  k.CustTagValues().Add("A=1");
  k.SetSavePrompt(true);
  Render(k, DocBuilder().Para("<#A> %IF 1%THENx%ELSEy%ENDIF").Para("<DataPool>q</DataPool>").Para(
                "%N1"));
  EXPECT_EQ(Body(k), "<#A> %IF 1%THENx%ELSEy%ENDIF\r%N1");
  EXPECT_EQ(ReportRun::Of(k).Temp_pool, "q");
  EXPECT_FALSE(Doc(k).Saved());
  EXPECT_FALSE(Doc(k).Undo(1));  // the history was cleared
}

}  // namespace
}  // namespace kestrane
