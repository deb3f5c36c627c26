#pragma once
#include <QWidget>
#include <memory>

class CEntry;
class Prompts;

// The material view: the entry's Index, the material's name and TPG index.
class ViewMaterial : public QWidget {
  Q_OBJECT
 public:
  explicit ViewMaterial(Prompts& prompts, QWidget* parent = nullptr);
  void Display(std::shared_ptr<CEntry> Mat);

 signals:
  void BaseChanged(std::shared_ptr<CEntry> Entry);

 private:
  Prompts& prompts_;
  std::shared_ptr<CEntry> mat_;
};
