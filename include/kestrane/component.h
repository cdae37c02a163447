// The entry point for callers who hold datasets of their own (the host library's TDataSet: a
// query, a memory table, a dataset of the component's world): render inputs that name them
// beside the parameters, sources and records of kestrane.h. The engine reads such a dataset where
// it stands, from its first record, and never frees it; it must outlive the call.
//
//   kestrane::ComponentInputs in;
//   in.params = {{"CUSTOMER", "Ada"}};
//   in.open = {{"ORDERS", &myQuery}};
//   kestrane::Document doc = engine.Render("letter.docx", in);
#pragma once

#include <string>
#include <vector>

#include "kestrane/kestrane.h"

namespace kestrane {

class TDataSet;

struct OpenDataset {
  std::string name;
  TDataSet* dataset = nullptr;
};

struct ComponentInputs : RenderInputs {
  std::vector<OpenDataset> open;  // listed after the datasets and records
};

}  // namespace kestrane
