#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host.h"

class PreviewSurface;
class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
class QWidget;
class ShadedSurface;
class TextureList;
struct ShadedFrame;

// The items of the previews' mode list, in order.
enum class PreviewMode { Wireframe = 0, Shaded = 1, Textured = 2 };

// What the object preview and the whole model view have alike: the mode list
// and "Edges" in the top-right corner, a notice under them, the textured
// mode's materials along the bottom, and the shaded surface, made when a
// shaded mode is first chosen and OpenGL can be used. The mode and Edges are
// kept in the settings, so a choice in one view holds in the other. The view
// draws; these say what it draws with.
class PreviewControls : public QObject {
 public:
  // Made on the view above its wireframe surface and whatever the view made
  // before (which keeps those first in the tab order). redraw draws the view
  // again; surfaceMade, where given, adds the view's own touches to a new
  // shaded surface.
  PreviewControls(QWidget* view, PreviewSurface* wireframe, std::function<void()> redraw,
                  std::function<void(ShadedSurface&)> surfaceMade = {});
  ~PreviewControls() override;
  PreviewControls(const PreviewControls&) = delete;
  PreviewControls& operator=(const PreviewControls&) = delete;

  PreviewMode CurrentMode() const;
  bool ShowsShading() const { return shaded_ != nullptr && CurrentMode() != PreviewMode::Wireframe; }
  // Why there is no shading here, once asked; empty before and where there is.
  const QString& Unavailable() const { return unavailable_; }

  QComboBox* cboMode() const { return cboMode_; }
  QCheckBox* chkEdges() const { return chkEdges_; }
  QLabel* lblNotice() const { return lblNotice_; }
  QTreeWidget* lstMaterials() const;
  ShadedSurface* Shaded() const { return shaded_; }
  TextureList& Textures() const { return *textures_; }

  // Places the controls and both surfaces for the view's size.
  void LayOut();
  // Takes the mode and Edges kept in the settings, applying a changed mode
  // without drawing (the caller draws next).
  void TakeStoredPreview();
  // Applies the chosen mode: the surface it draws on, "Edges", the material list.
  void ModeChosen(bool redraw = true);
  // The next textured frame lists the materials again.
  void MaterialsChanged() { materialsStale_ = true; }
  // In the textured mode, lists these materials if the list is stale and hands
  // the surface their pictures.
  void ShowMaterials(const std::vector<int32_t>& materials);
  // Says this over the picture; nothing shows for an empty text.
  void Notice(const QString& text);
  // A frame of the chosen mode and Edges on the view's background.
  ShadedFrame Frame(float yaw, float pitch, float zoom) const;

 private:
  QWidget* view_;
  PreviewSurface* picIn_;
  std::function<void()> redraw_;
  std::function<void(ShadedSurface&)> surfaceMade_;
  ShadedSurface* shaded_ = nullptr;
  QComboBox* cboMode_ = nullptr;
  QCheckBox* chkEdges_ = nullptr;
  QLabel* lblNotice_ = nullptr;
  std::unique_ptr<TextureList> textures_;
  QString unavailable_;
  bool modeApplied_ = false;
  bool materialsStale_ = true;
};

// Keeps the first message the core sends while a view builds what it draws
// and drops the rest; the view forwards it once the picture is finished.
class FirstMessage : host::ScopedMessageHandler {
 public:
  explicit FirstMessage(std::string& first)
      : ScopedMessageHandler([&first](std::string_view m) {
          if (first.empty()) first.assign(m);
        }) {}
};
