#pragma once
#include <QWidget>
#include <cstdint>
#include <memory>

class CEntry;

// The 3D preview: one level of an object drawn as a rotatable wireframe.
class ViewObject : public QWidget {
  Q_OBJECT
 public:
  explicit ViewObject(QWidget* parent = nullptr);
  void Display(std::shared_ptr<CEntry> ObjArti, int32_t Level);
  void Redraw();

 private:
  std::shared_ptr<CEntry> objArti_;
  int32_t level_ = 0;
};
