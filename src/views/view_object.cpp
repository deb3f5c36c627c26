#include "views/view_object.h"

ViewObject::ViewObject(QWidget* parent) : QWidget(parent) {}
void ViewObject::Display(std::shared_ptr<CEntry> ObjArti, int32_t Level) {
  objArti_ = std::move(ObjArti);
  level_ = Level;
  Redraw();
}
void ViewObject::Redraw() { update(); }
