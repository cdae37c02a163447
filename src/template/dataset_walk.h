// A walk over a dataset's records that leaves the dataset as it found it: the current record is
// remembered by a bookmark and the attached controls are switched off while the walk lasts; both
// are restored when the walk's scope is left, by its end or by an error.
#pragma once

#include "kestrane/host/db.h"

namespace kestrane {

class DatasetWalk {
 public:
  explicit DatasetWalk(TDataSet& ADataSet) : ds_(ADataSet), bookmark_(ADataSet.GetBookmark()) {
    ds_.DisableControls();
  }
  ~DatasetWalk() {
    // An empty dataset has no record to return to; a failing return must not hide the error
    // that may be leaving the walk.
    try {
      if (ds_.BookmarkValid(bookmark_)) ds_.GotoBookmark(bookmark_);
    } catch (const std::exception&) {
    }
    ds_.FreeBookmark(bookmark_);
    ds_.EnableControls();
  }
  DatasetWalk(const DatasetWalk&) = delete;
  DatasetWalk& operator=(const DatasetWalk&) = delete;

 private:
  TDataSet& ds_;
  TBookmark bookmark_;
};

}  // namespace kestrane
