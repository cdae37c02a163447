// Output formats of the commands that write documents: a name (docx, txt, pdf, …, with or without
// a leading dot, as a file extension gives it) or Word's save-format number.
#pragma once

#include <string>

namespace kestrane::cli {

// Word's save-format number; raises a usage error for an unknown name.
int SaveFormatFor(const std::string& name);

}  // namespace kestrane::cli
