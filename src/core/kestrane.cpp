// Construction, configuration and dataset list of the report component: the marks, the named
// dataset entries and their collection, the component's defaults and property setters, and its
// reaction to a listed dataset going away.
#include "kestrane/core/kestrane.h"
#include "kestrane/kestrane.h"

#include "core/engine_state.h"
#include "core/report_run.h"

#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/tempfiles.h"

namespace kestrane {

void TKestraneMarks::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TKestraneMarks*>(&source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  FPrefix = other->FPrefix;
  FPostfix = other->FPostfix;
}

TKestraneDSItem::TKestraneDSItem(TCollection* Collection) : TCollectionItem(Collection) {
  // The count, not a counter: after deletions a default name can repeat.
  FDSName = "DS" + std::to_string(Collection != nullptr ? Collection->Count() : 1);
}

void TKestraneDSItem::SetDsName(const std::string& Value) {
  if (Trim(Value).empty()) throw Exception("DSName value can not be empty!");
  FDSName = AnsiUpperCase(Value);
  Changed(false);
}

void TKestraneDSItem::SetDataset(TDataSet* Value) {
  FDataset = Value;
  if (Value == nullptr || Collection() == nullptr) return;
  // The component must hear of the dataset's destruction even when the two do not share an
  // owner; otherwise the entry would keep a dangling pointer.
  if (auto* component = dynamic_cast<TComponent*>(Collection()->Owner()))
    component->FreeNotification(Value);
}

void TKestraneDSItem::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TKestraneDSItem*>(&Source);
  if (other == nullptr) {
    TCollectionItem::Assign(Source);
    return;
  }
  SetDsName(other->FDSName);
  SetDataset(other->FDataset);
}

TKestraneDatasets::TKestraneDatasets(TPersistent* AOwner)
    : TCollection(ItemClass<TKestraneDSItem>()), FOwner(AOwner) {}

TKestraneDSItem* TKestraneDatasets::Add() {
  return static_cast<TKestraneDSItem*>(TCollection::Add());
}

TKestraneDSItem* TKestraneDatasets::Add(TDataSet* ADataset, const std::string& AName) {
  TKestraneDSItem* item = Add();
  item->SetDataset(ADataset);
  item->SetDsName(AName);
  return item;
}

TDataSet* TKestraneDatasets::FindDsByName(const std::string& AName) const {
  const std::string wanted = AnsiLowerCase(AName);
  for (int i = 0; i < Count(); ++i) {
    const TKestraneDSItem* item = GetDsItem(i);
    if (AnsiLowerCase(item->DSName()) == wanted) return item->Dataset();
  }
  return nullptr;
}

TDataSet* TKestraneDatasets::GetDsByName(const std::string& AName) const {
  TDataSet* dataset = FindDsByName(AName);
  if (dataset == nullptr)
    throw Exception(ClassName() + ".GetDsByName: \"" + AName + "\" not found!");
  return dataset;
}

TKestraneDSItem* TKestraneDatasets::GetDsItem(int Index) const {
  return static_cast<TKestraneDSItem*>(Items(Index));
}

void TKestraneDatasets::SetDsItem(int Index, const TKestraneDSItem& Value) {
  TKestraneDSItem* item = GetDsItem(Index);
  item->Assign(Value);
  item->SetDsName(AnsiUpperCase(item->DSName()));
  item->SetDisplayName(item->DSName());  // tells the collection that the entry changed
}

void TKestraneDatasets::SetItem(int index, const TCollectionItem& value) {
  const auto* item = dynamic_cast<const TKestraneDSItem*>(&value);
  if (item == nullptr) {
    TCollection::SetItem(index, value);  // Assign raises for a foreign class
    return;
  }
  SetDsItem(index, *item);
}

TKestrane::TKestrane(TComponent* AOwner)
    : TComponent(AOwner),
      FRun(std::make_unique<ReportRun>(*this)),
      FEngine(&Engine::Process()),
      FMarks(std::make_unique<TKestraneMarks>()),
      FCustTagValues(std::make_unique<TStringList>()),
      FHtmlValues(std::make_unique<TStringList>()),
      FMarkdownValues(std::make_unique<TStringList>()),
      FLinkFields(std::make_unique<TStringList>()),
      FMergeEqualFields(std::make_unique<TStringList>()),
      FDSList(std::make_unique<TKestraneDatasets>(this)),
      FSteps(TKestraneSteps::All()),
      FVersion(kKestraneVersion) {
  FMarks->SetPrefix("<#");
  FMarks->SetPostfix(">");
  FRun->Reset();
}

TKestrane::~TKestrane() {
  ReleaseServiceWord(this);
  FRun->DeleteTmpFile();
  FDSList.reset();
  FMarks.reset();
  CloseWord();  // a hidden document is closed and its Word quit; a shown one stays with the user
  FCustTagValues.reset();
}

void TKestrane::SetMarks(const TKestraneMarks& Value) { FMarks->Assign(Value); }

void TKestrane::SetCustTagValues(const TStrings& Value) { FCustTagValues->Assign(Value); }

void TKestrane::SetDSList(const TKestraneDatasets& Value) { FDSList->Assign(Value); }

void TKestrane::SetVersion(const std::string& Value) { FRun->DummyS = Value; }

void TKestrane::SetKeepServiceWordInstanceInMemory(bool Value) {
  FKeepServiceWordInstanceInMemory = Value;
  ReleaseServiceWord(this);
}

void TKestrane::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != TOperation::opRemove || AComponent == nullptr || !FDSList) return;
  // The dataset is told about by address: by now its own destructor has run, so its class can
  // no longer be asked, and only a listed dataset can be equal to an entry's pointer anyway.
  for (int i = 0; i < FDSList->Count(); ++i) {
    TKestraneDSItem* item = FDSList->GetDsItem(i);
    if (item->Dataset() != nullptr && static_cast<TComponent*>(item->Dataset()) == AComponent)
      item->SetDataset(nullptr);
  }
}

}  // namespace kestrane
