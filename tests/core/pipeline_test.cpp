// The parse pipeline: what runs whatever the steps, and how the document is settled.
#include "core/component_fixture.h"

#include <optional>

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

// Nothing reads the steps' history but an application's handler: without one nothing is recorded,
// a handler sees the edits recorded (unless the component says its handlers never undo), and the
// document is left recording, as a document is.
TEST_F(Pipeline, EditsAreRecordedForUndoOnlyWhileAnApplicationHandlerIsAttached) {
  for (const bool undoForHandlers : {true, false}) {
    TKestrane k;
    k.SetUndoForHandlers(undoForHandlers);
    k.CustTagValues().Add("A=1");
    std::optional<bool> recording;
    k.SetOnTag([&](TObject*, std::string& tag) {
      recording = Doc(k).UndoRecording();
      tag = "answered";
    });
    Render(k, DocBuilder().Para("<#A> <#B>"));
    EXPECT_EQ(Body(k), "1 answered");
    EXPECT_EQ(recording, undoForHandlers);
    EXPECT_TRUE(Doc(k).UndoRecording());
    EXPECT_FALSE(Doc(k).Undo(1));
  }
}

}  // namespace
}  // namespace kestrane
