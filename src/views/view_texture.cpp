#include "views/view_texture.h"

ViewTexture::ViewTexture(Prompts& prompts, QWidget* parent) : QWidget(parent), prompts_(prompts) {}
void ViewTexture::Display(std::shared_ptr<CEntry> Tex) { tex_ = std::move(Tex); }
