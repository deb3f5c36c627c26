#pragma once
#include <QWidget>
#include <memory>

class CEntry;
class EditSink;
class Prompts;
class QLineEdit;
class QPushButton;

// The material view: the entry's Index, the material's name and TPG index.
class ViewMaterial : public QWidget {
  Q_OBJECT
 public:
  explicit ViewMaterial(Prompts& prompts, QWidget* parent = nullptr);
  // Every change the view makes goes through the sink (none: straight into the document).
  void SetEditSink(EditSink* sink) { edits_ = sink; }
  void Display(std::shared_ptr<CEntry> Mat);

  // The controls, named as the window's design names them (also their object names).
  struct Controls {
    QLineEdit* txtIndex = nullptr;
    QLineEdit* txtTPG = nullptr;
    QLineEdit* txtName = nullptr;
    QPushButton* cmdApply = nullptr;
  };
  const Controls& ui() const { return ui_; }

 signals:
  void BaseChanged(std::shared_ptr<CEntry> Entry);

 private:
  void Apply();

  Prompts& prompts_;
  EditSink* edits_ = nullptr;
  std::shared_ptr<CEntry> mat_;
  Controls ui_;
};
