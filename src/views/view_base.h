#pragma once
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CCRPFile;
class CEntry;
class EditSink;
class CPart;
class Prompts;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The object view: name, indices, levels and parts of an object, with the
// editing and ARP commands.
class ViewBase : public QWidget {
  Q_OBJECT
 public:
  explicit ViewBase(Prompts& prompts, QWidget* parent = nullptr);
  // Every change the view makes goes through the sink (none: straight into the document).
  void SetEditSink(EditSink* sink) { edits_ = sink; }
  // The document the shown objects belong to: mesh files need its materials and
  // the object's place. Without one, levels travel only as ARP files.
  void SetDocument(CCRPFile* doc) { doc_ = doc; }
  void Display(std::shared_ptr<CEntry> ObjArti);
  // Shows the object again after it changed underneath (undo, redo), keeping
  // the level (by its number) and the part row the user had when it is the
  // same object and they still exist.
  void Redisplay(std::shared_ptr<CEntry> ObjArti);

  // The controls, named as the window's design names them (also their object names).
  struct Controls {
    QLineEdit* txtName = nullptr;
    QLabel* lblAnimCount = nullptr;
    QLineEdit* txtGeomIndex = nullptr;
    QLineEdit* txtTypeIndex = nullptr;
    QPushButton* cmdApply = nullptr;
    QListWidget* lstLevels = nullptr;
    std::array<QLabel*, 3> lblLevInfo{};  // 0 transform, 1 damage, 2 counts
    QPushButton* cmdEditTr = nullptr;
    QPushButton* cmdEditTrA = nullptr;
    QPushButton* cmdX = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdImport = nullptr;
    QPushButton* cmdImportA = nullptr;
    QPushButton* cmdMakeLevels = nullptr;  // "Make Lower Levels…" from the selected level
    QLabel* lblReport = nullptr;  // what the last mesh import did
    QListWidget* lstParts = nullptr;
    std::array<QLabel*, 2> lblPartInfo{};  // 0 index blob size, 1 counts
    QComboBox* cboFill = nullptr;
    QLineEdit* txtMat = nullptr;
    QLineEdit* txtUnk = nullptr;
    QPushButton* cmdMatA = nullptr;
    QPushButton* cmdUnkA = nullptr;
    QLineEdit* txtSeg = nullptr;
    QPushButton* cmdSegA = nullptr;
    QPushButton* cmdApplyPart = nullptr;
  };
  const Controls& ui() const { return ui_; }

 signals:
  void NameOrBaseChanged(std::shared_ptr<CEntry> ArtiEntry);
  void LevelsChanged(std::shared_ptr<CEntry> ArtiEntry);

 private:
  void BuildControls();
  // Selection routines: refill the level and part areas from the document.
  void LevelSelected();
  void PartSelected();
  void ClearLevelArea();
  void ClearPartArea();

  // The level the level area shows (the list's current item).
  std::optional<int32_t> CurrentLevel() const;
  // The highlighted level's number and part row, which the commands act on;
  // nullopt when nothing is highlighted.
  std::optional<int32_t> SelectedLevel() const;
  std::optional<int> SelectedPartRow() const;
  // The shown object's 1-based place in the document, -1 without a document.
  int32_t ObjectPosition() const;
  // The selected part's record, null when none is selected or it is no part record.
  CPart* SelectedPart() const;
  std::vector<CPart*> LevelPartRecords() const;

  void ApplyObject();
  void ApplyPart();
  void ApplyToAllParts(QLineEdit* source);
  void EditTransform(bool allLevels);
  void DeleteLevel();
  void ExportLevel();
  void ImportLevel(bool allLevels);
  void MakeLevelsFromSelected();

  Prompts& prompts_;
  EditSink* edits_ = nullptr;
  CCRPFile* doc_ = nullptr;
  std::shared_ptr<CEntry> objArti_;
  std::shared_ptr<CEntry> nameEntry_;
  std::shared_ptr<CEntry> baseEntry_;
  Controls ui_;
};
