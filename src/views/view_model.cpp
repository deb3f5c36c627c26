/*
 * Draws all objects of a document in one picture and turns clicks into object and effect picks. A
 * new document or level choice rebuilds the model data; a redraw then places the effect glyphs and
 * either projects the vertices on the CPU for a wireframe image or hands the level and a frame to
 * the shaded surface. Wireframe, glyphs, picks and shaded frame all derive from the same yaw,
 * pitch, zoom and model radius, so a change to the turn or the scale has to be made for all of
 * them.
 */
#include "views/view_model.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/host.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "ui_common/preview_settings.h"
#include "ui_common/ui_text.h"
#include "views/preview_surface.h"
#include "views/shaded_renderer.h"
#include "views/shaded_surface.h"
#include "views/texture_list.h"

namespace {

// Half the span of the shorter side at zoom 1, as the level preview has it;
// the model fills nine tenths of it.
constexpr double kSpan = 2.4;
constexpr double kFill = 0.9;
// How near a glyph the mouse must be to name or pick it, and how far a press
// may move and still be a click, in widget pixels.
constexpr double kGlyphRadius = 6, kGlyphReach = 8, kClickSlack = 3;

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The turn of the previews: about the vertical axis by yaw, then about the
// horizontal screen axis by pitch; x to the right, y up, z away from the eye.
struct Turn {
  // Sines and cosines are worked out once per turn, so each vertex costs only multiplications and
  // additions.
  double cy, sy, cp, sp;
  Turn(float yaw, float pitch)
      : cy(std::cos(double(yaw))), sy(std::sin(double(yaw))), cp(std::cos(double(pitch))), sp(std::sin(double(pitch))) {}
  // A quarter turn of yaw takes (1, 0, 0) to (0, 0, 1), straight away from the eye; a quarter turn
  // of pitch alone does the same to (0, 1, 0).
  void Apply(double x, double y, double z, double& tx, double& ty, double& tz) const {
    tx = x * cy - z * sy;
    const double z1 = x * sy + z * cy;
    ty = y * cp - z1 * sp;
    tz = y * sp + z1 * cp;
  }
};

}  // namespace

ViewModel::ViewModel(QWidget* parent) : QWidget(parent) {
  // Made first, so that the child widgets created after it are stacked above the picture.
  picIn_ = new PreviewSurface(this);
  cboLevel_ = new QComboBox(this);
  cboLevel_->setObjectName(QStringLiteral("cboLevel"));
  cboLevel_->setToolTip(QStringLiteral("Which level of every object is shown"));
  cboLevel_->setMinimumWidth(110);
  cboLevel_->move(6, 2);
  controls_ = std::make_unique<PreviewControls>(
      this, picIn_, [this] { Redraw(); },
      [this](ShadedSurface& shaded) {
        shaded.setObjectName(QStringLiteral("picModelShaded"));
        shaded.SetOverlay([this](QPainter& painter) { PaintGlyphs(painter); });
        // This surface has not been given the current level, so the next shaded paint must upload
        // it.
        levelUploaded_ = false;
      });
  LayOut();

  connect(cboLevel_, &QComboBox::currentIndexChanged, this, [this] {
    preview_settings::SetModelLevel(LevelChoice().level);
    Rebuild();
    Redraw();
  });
}

ViewModel::~ViewModel() = default;

QColor ViewModel::GlyphColour() { return QColor(255, 160, 0); }

ViewModel::Mode ViewModel::CurrentMode() const { return controls_->CurrentMode(); }

// An empty list has no current data; the conversion then fails and the highest detail is taken.
ModelLevelChoice ViewModel::LevelChoice() const {
  bool ok = false;
  const int level = cboLevel_->currentData().toInt(&ok);
  return {ok ? level : ModelLevelChoice::kHighestDetail};
}

void ViewModel::LayOut() {
  cboLevel_->adjustSize();
  controls_->LayOut();
}

void ViewModel::Display(const CCRPFile* doc, const QString& filePath) {
  // Kept without ownership and read again whenever the level choice changes, so the document must
  // stay alive until another Display call replaces it.
  doc_ = doc;
  controls_->Textures().SetDocument(doc, filePath);
  {
    // The level list: each object's highest detail, then every level number any object has.
    const QSignalBlocker block(cboLevel_);
    // With signals on, clearing a filled list would run the level slot at index -1 and store
    // "highest detail" over the remembered level before it is read below.
    cboLevel_->clear();
    cboLevel_->addItem(QStringLiteral("Highest detail"), ModelLevelChoice::kHighestDetail);
    if (doc)
      for (int32_t level : ModelLevelNumbers(*doc)) cboLevel_->addItem(QStringLiteral("Level %1").arg(level), level);
    // A remembered level this document lacks is not found (-1) and falls back to entry 0. The
    // stored setting stays as it was, so a later document that has the level shows it again.
    const int at = cboLevel_->findData(preview_settings::ModelLevel());
    cboLevel_->setCurrentIndex(std::max(0, at));
  }
  LayOut();
  controls_->TakeStoredPreview();
  Rebuild();
  Redraw();
}

void ViewModel::Rebuild() {
  std::string message;
  {
    // Held only while building, so that the message shown at the end falls outside the capture.
    const FirstMessage capture(message);
    model_ = doc_ ? BuildShadedModel(*doc_, LevelChoice()) : ShadedModel{};
  }
  // Tells a document with nothing to draw, which gets a notice, from no document at all, which
  // gets none.
  built_ = doc_ != nullptr;
  levelUploaded_ = false;
  controls_->MaterialsChanged();
  if (!message.empty()) host::ShowMessage(message);
}

// kSpan cancels out, leaving shorter / 2 * zoom * 0.9 / radius. With 400 pixels, zoom 1 and radius
// 10 that is 18 pixels per unit, so the radius covers 180 of the 200 pixels from centre to edge.
// The lower bounds keep an empty widget from giving a zero scale and a zero radius from being
// divided by.
double ViewModel::Scale() const {
  const double shorter = std::max(1, std::min(width(), height()));
  return shorter / (2 * kSpan) * double(zoom_) * (kSpan * kFill / std::max(1e-30, double(model_.radius)));
}

// Takes uncentred positions and subtracts the centre itself, whereas Project uses the level's
// positions as they are stored. A centred position needs the centre added back before it comes
// here.
QPointF ViewModel::ToWidget(const std::array<float, 3>& world) const {
  const Turn turn(yaw_, pitch_);
  double x, y, z;
  turn.Apply(double(world[0]) - model_.centre[0], double(world[1]) - model_.centre[1],
             double(world[2]) - model_.centre[2], x, y, z);
  const double k = Scale();
  return {width() / 2.0 + x * k, height() / 2.0 - y * k};
}

// Refills both arrays in the order of the level's positions. The wireframe and ObjectAt index them
// without a check, so edges and pick triangles may only hold numbers below the position count.
void ViewModel::Project() {
  const Turn turn(yaw_, pitch_);
  const double k = Scale(), ox = width() / 2.0, oy = height() / 2.0;
  const std::span<const Vector4> v =
      model_.level->positions ? model_.level->positions->Records() : std::span<const Vector4>();
  projected_.resize(v.size());
  depth_.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    double x, y, z;
    turn.Apply(v[i].X, v[i].Y, v[i].Z, x, y, z);
    projected_[i] = QPointF(ox + x * k, oy - y * k);
    depth_[i] = float(z);
  }
}

void ViewModel::Redraw() {
  // A call that arrives during a redraw is dropped, not queued.
  if (redrawing_) return;
  redrawing_ = true;
  // Glyphs first: both modes draw them over the model.
  glyphs_.clear();
  // Effect places are stored relative to the centre, which ToWidget subtracts again. One glyph is
  // kept per effect, even where it is not finite, because EffectAt pairs the two lists by index.
  for (const ModelEffect& e : model_.effects)
    glyphs_.push_back(ToWidget({e.at[0] + model_.centre[0], e.at[1] + model_.centre[1], e.at[2] + model_.centre[2]}));
  if (controls_->ShowsShading())
    PaintShaded();
  else
    PaintWireframe();
  redrawing_ = false;
}

void ViewModel::PaintGlyphs(QPainter& painter) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const QPointF& at : glyphs_) {
    if (!Finite(at)) continue;
    QPainterPath diamond;
    diamond.moveTo(at + QPointF(0, -kGlyphRadius));
    diamond.lineTo(at + QPointF(kGlyphRadius, 0));
    diamond.lineTo(at + QPointF(0, kGlyphRadius));
    diamond.lineTo(at + QPointF(-kGlyphRadius, 0));
    diamond.closeSubpath();
    QPen rim(QColor(90, 40, 0), 1.5);
    rim.setCosmetic(true);
    painter.setPen(rim);
    painter.setBrush(GlyphColour());
    painter.drawPath(diamond);
  }
  painter.restore();
}

void ViewModel::PaintWireframe() {
  Project();
  const std::vector<uint32_t>& edges = model_.level->edges;
  // The buffer only grows and may keep old lines at its end; lineCount_ says how many are valid.
  if (lines_.size() < edges.size() / 2) lines_.resize(edges.size() / 2);
  QLineF* out = lines_.data();
  for (size_t k = 0; k + 1 < edges.size(); k += 2) {
    const QPointF& a = projected_[edges[k]];
    const QPointF& b = projected_[edges[k + 1]];
    if (!Finite(a) || !Finite(b)) continue;
    *out++ = QLineF(a, b);
  }
  lineCount_ = static_cast<size_t>(out - lines_.data());

  picIn_->setGeometry(rect());
  QImage& picture = picIn_->Picture(devicePixelRatioF());
  picture.fill(palette().color(QPalette::Base));
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen linePen(palette().color(QPalette::WindowText), 1);
    linePen.setCosmetic(true);
    painter.setPen(linePen);
    painter.drawLines(lines_.data(), static_cast<int>(lineCount_));
    PaintGlyphs(painter);
  }
  picIn_->update();
  // A model with effects but no triangles still shows its glyphs, so it does not count as empty.
  const bool empty = built_ && model_.pickTriangles.empty() && model_.effects.empty();
  // A shaded mode is chosen but the wireframe is what gets drawn; the reason then takes precedence
  // over the note about an empty model.
  if (!controls_->ShowsShading() && CurrentMode() != Mode::Wireframe) {
    controls_->lblNotice()->setText(controls_->Unavailable());
    controls_->lblNotice()->setVisible(true);
  } else {
    controls_->Notice(empty ? QStringLiteral("No object of the model has vertex data to draw.") : QString());
  }
}

void ViewModel::PaintShaded() {
  ShadedSurface* shaded = controls_->Shaded();
  // Turning and zooming change only the frame, so the level is handed over once per build or new
  // surface.
  if (!levelUploaded_) {
    levelUploaded_ = true;
    shaded->SetLevel(model_.level);
  }
  controls_->ShowMaterials(model_.level->materials);
  shaded->SetFrame(Frame());
  const bool empty = built_ && model_.pickTriangles.empty() && model_.effects.empty();
  controls_->Notice(empty ? QStringLiteral("No object of the model has vertex data to draw.") : QString());
}

ShadedFrame ViewModel::Frame() const {
  // The zoom holds the same fit factor as Scale, without the pixels: 2.16 / 10 = 0.216 at zoom 1
  // and radius 10. If the two differed, glyphs and picks would drift off the shaded model.
  return controls_->Frame(yaw_, pitch_, float(double(zoom_) * kSpan * kFill / std::max(1e-30, double(model_.radius))));
}

QImage ViewModel::Grab() {
  if (!controls_->ShowsShading()) return picIn_->Picture();
  // The surface's own frame where the platform composes OpenGL widgets;
  // elsewhere (the offscreen platform) the same level, pictures and frame
  // drawn by the same renderer into a framebuffer of the view's size.
  ShadedSurface* shaded = controls_->Shaded();
  if (shaded->isValid() && shaded->context()) return shaded->grabFramebuffer();
  ShadedOffscreen offscreen(QSize(std::max(1, width()), std::max(1, height())));
  // The caller gets a null image when the offscreen renderer cannot start.
  if (!offscreen.Start()) return {};
  offscreen.Renderer().Upload(*model_.level);
  if (CurrentMode() == Mode::Textured)
    for (const auto& [material, picture] : controls_->Textures().Pictures()) offscreen.Renderer().SetPicture(material, picture);
  // The offscreen drawing does not run the surface's overlay, so the glyphs are painted onto the
  // result here.
  QImage picture = offscreen.Draw(Frame()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&picture);
  PaintGlyphs(painter);
  return picture;
}

// A glyph exactly 8 pixels away still counts, and at equal distance the later one wins, which is
// also the one painted on top. The pointer leads into model_.effects and does not survive a
// rebuild.
const ModelEffect* ViewModel::EffectAt(QPointF widgetPos) const {
  const ModelEffect* best = nullptr;
  double nearest = kGlyphReach;
  for (size_t i = 0; i < glyphs_.size() && i < model_.effects.size(); ++i) {
    const double d = std::hypot(glyphs_[i].x() - widgetPos.x(), glyphs_[i].y() - widgetPos.y());
    if (d <= nearest) nearest = d, best = &model_.effects[i];
  }
  return best;
}

const ModelObject* ViewModel::ObjectAt(QPointF widgetPos) const {
  // The projection of this moment, whichever mode drew last.
  const_cast<ViewModel*>(this)->Project();
  const double px = widgetPos.x(), py = widgetPos.y();
  const ModelObject* best = nullptr;
  float nearest = std::numeric_limits<float>::infinity();
  for (const ModelObject& o : model_.objects) {
    for (uint32_t t = o.firstTriangle; t < o.firstTriangle + o.triangleCount; ++t) {
      // Three vertex numbers per triangle: triangle 5 starts at element 15.
      const uint32_t* c = model_.pickTriangles.data() + size_t(t) * 3;
      const QPointF a = projected_[c[0]], b = projected_[c[1]], d = projected_[c[2]];
      // Twice the signed area; dividing by it makes the weights positive inside for either
      // winding. With a = (0, 0), b = (10, 0) and d = (0, 10) it is 100, and the point (2, 3) gets
      // the weights 0.5, 0.2 and 0.3. Triangles seen edge-on come out near zero and are skipped
      // before the division.
      const double area = (b.x() - a.x()) * (d.y() - a.y()) - (d.x() - a.x()) * (b.y() - a.y());
      if (!std::isfinite(area) || std::abs(area) < 1e-12) continue;
      // Barycentric weights of the point; all of one sign inside.
      const double w1 = ((b.x() - px) * (d.y() - py) - (d.x() - px) * (b.y() - py)) / area;
      const double w2 = ((d.x() - px) * (a.y() - py) - (a.x() - px) * (d.y() - py)) / area;
      const double w3 = 1 - w1 - w2;
      if (w1 < 0 || w2 < 0 || w3 < 0) continue;
      // Without perspective, depth is linear across the picture, so the corner weights give it
      // directly. Smaller is nearer, and at equal depth the earlier object stays.
      const float z = float(w1 * depth_[c[0]] + w2 * depth_[c[1]] + w3 * depth_[c[2]]);
      if (z < nearest) nearest = z, best = &o;
    }
  }
  return best;
}

void ViewModel::resizeEvent(QResizeEvent*) {
  LayOut();
  Redraw();
}

void ViewModel::mousePressEvent(QMouseEvent* event) {
  dragging_ = true;
  moved_ = false;
  pressAt_ = last_ = event->position();
}

void ViewModel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPointF at = event->position();
  // Until the pointer leaves the slack, last_ stays at the press, so the first real move includes
  // the distance already covered.
  if (!moved_ && (at - pressAt_).manhattanLength() <= kClickSlack) return;
  moved_ = true;
  // One unit of the level preview's surface turns the view by one radian.
  const double unit = std::max(1, std::min(width(), height())) / (2 * kSpan);
  if (event->buttons() == Qt::LeftButton) {
    constexpr double kTurn = 2 * std::numbers::pi;
    // The remainder keeps the angle within half a turn either way: 3.1 + 0.1 becomes about -3.083.
    // Pitch is subtracted because widget y grows downwards.
    yaw_ = static_cast<float>(std::remainder(yaw_ + (at.x() - last_.x()) / unit, kTurn));
    pitch_ = static_cast<float>(std::remainder(pitch_ - (at.y() - last_.y()) / unit, kTurn));
  } else if (event->buttons() == Qt::RightButton) {
    zoom_ = std::clamp(static_cast<float>(at.y() < last_.y() ? zoom_ * 0.9 : zoom_ * 1.1), 0.001f, 1000.0f);
  } else {
    return;
  }
  last_ = at;
  Redraw();
}

void ViewModel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = dragging_ && !moved_ && event->button() == Qt::LeftButton;
  dragging_ = false;
  if (!click) return;
  // Glyphs are painted over the model, so they are tried before the objects beneath them.
  if (const ModelEffect* e = EffectAt(event->position())) {
    emit EffectPicked(e->position);
    return;
  }
  if (const ModelObject* o = ObjectAt(event->position())) emit LevelPicked(o->position, o->level);
}

void ViewModel::wheelEvent(QWheelEvent* event) {
  wheelRemainder_ += event->angleDelta().y();
  // Division truncates towards zero and the rest is carried over: three events of 50 units make
  // one notch and leave 30, and -150 makes -1 and leaves -30.
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches == 0) return;
  zoom_ = std::clamp(static_cast<float>(zoom_ * std::pow(1.1, notches)), 0.001f, 1000.0f);
  Redraw();
}

bool ViewModel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // Looked up at each tool-tip event, since the text depends on which glyph is under the mouse.
    if (const ModelEffect* e = EffectAt(help->pos())) {
      QToolTip::showText(help->globalPos(), ui::FromDocText(e->name), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}
