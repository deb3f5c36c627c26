#pragma once
#include <QWidget>
#include <memory>

class CEntry;
class Prompts;
class QLabel;
class QLineEdit;
class QPushButton;

// The texture view: the entry's Index and size, FSH export and import.
class ViewTexture : public QWidget {
  Q_OBJECT
 public:
  explicit ViewTexture(Prompts& prompts, QWidget* parent = nullptr);
  void Display(std::shared_ptr<CEntry> Tex);

  // The controls, named as the window's design names them (also their object names).
  struct Controls {
    QLineEdit* txtIndex = nullptr;
    QPushButton* cmdApply = nullptr;
    QLabel* lblSize = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdImport = nullptr;
  };
  const Controls& ui() const { return ui_; }

 signals:
  void BaseChanged(std::shared_ptr<CEntry> Entry);

 private:
  void Apply();
  void Export();
  void Import();

  Prompts& prompts_;
  std::shared_ptr<CEntry> tex_;
  Controls ui_;
};
