#include "views/view_material.h"

ViewMaterial::ViewMaterial(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts) {}
void ViewMaterial::Display(std::shared_ptr<CEntry> Mat) { mat_ = std::move(Mat); }
