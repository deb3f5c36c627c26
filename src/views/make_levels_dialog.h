#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "exchange/make_levels.h"

class CEntry;
class EditSink;
class Prompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QRadioButton;

// "Make Lower Levels…": which level the others are made from, which levels
// are made, to their own counts or a ratio, and a preview of the counts.
class MakeLevelsDialog : public QDialog {
  Q_OBJECT
 public:
  MakeLevelsDialog(const CEntry& object, int32_t from, QWidget* parent = nullptr);
  MakeLevelsOptions Options() const;

  QComboBox* cboFrom() const { return cboFrom_; }
  QListWidget* lstLevels() const { return lstLevels_; }  // checkable, one item per level below the source
  QRadioButton* optKeep() const { return optKeep_; }
  QRadioButton* optRatio() const { return optRatio_; }
  QDoubleSpinBox* txtRatio() const { return txtRatio_; }
  QLabel* lblPreview() const { return lblPreview_; }  // "level 1: 224 → 174 triangles", or why not
  QPushButton* cmdOk() const;

 private:
  void FillLevels();
  void UpdatePreview();

  const CEntry& object_;
  QComboBox* cboFrom_ = nullptr;
  QListWidget* lstLevels_ = nullptr;
  QRadioButton* optKeep_ = nullptr;
  QRadioButton* optRatio_ = nullptr;
  QDoubleSpinBox* txtRatio_ = nullptr;
  QLabel* lblPreview_ = nullptr;
  class QDialogButtonBox* buttons_ = nullptr;
};

// How the view asks: the dialog, shown modally; tests put an answerer in its
// place, which gets the dialog made but not shown and returns the choice.
using MakeLevelsAnswerer = std::function<std::optional<MakeLevelsOptions>(MakeLevelsDialog&)>;
void SetMakeLevelsAnswerer(MakeLevelsAnswerer answerer);  // empty: the dialog again

// The object view's command: asks, then makes the levels as one undo step
// through the sink. Returns the report lines (empty when the user cancelled);
// errors go to the caller, with the object as it was.
QString MakeLowerLevels(QWidget* owner, EditSink* edits, const std::shared_ptr<CEntry>& object, int32_t from);
