#pragma once
#include <QWidget>
#include <memory>

class CEntry;
class Prompts;

// The texture view: the entry's Index and size, FSH export and import.
class ViewTexture : public QWidget {
  Q_OBJECT
 public:
  explicit ViewTexture(Prompts& prompts, QWidget* parent = nullptr);
  void Display(std::shared_ptr<CEntry> Tex);

 signals:
  void BaseChanged(std::shared_ptr<CEntry> Entry);

 private:
  Prompts& prompts_;
  std::shared_ptr<CEntry> tex_;
};
