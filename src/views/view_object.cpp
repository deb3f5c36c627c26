/*
 * Previews one level of one object, as a wireframe with bounding circles or on the shaded surface.
 * A redraw sets the scale from the widget's size, runs a build step that reads the records while
 * messages are captured, and then a paint step that uses what was built. The wireframe build
 * leaves a list of steps (text, circle, run of lines) over one shared line buffer. The shaded
 * build is skipped while object, level, animation and damage choice stay the same, so turning only
 * sends a new frame.
 */
#include "views/view_object.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/entry.h"
#include "core/host.h"
#include "core/vectors.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/part.h"
#include "views/preview_surface.h"
#include "views/shaded_level.h"
#include "views/shaded_surface.h"
#include "views/texture_list.h"

namespace {

bool Finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Half the span of the shorter side.
constexpr float kSpan = static_cast<float>(2.0 * 1.2);
// The wireframe draws this with its leading blanks; the shaded notice trims them.
const QString kNoVertexData = QStringLiteral("  No vertex data!");

}  // namespace

ViewObject::ViewObject(QWidget* parent) : QWidget(parent) {
  // The picture widget has to exist before the controls, which are given it below.
  picIn_ = new PreviewSurface(this);
  chkDamaged_ = new QCheckBox(QStringLiteral("Damaged"), this);
  chkDamaged_->setObjectName(QStringLiteral("chkDamaged"));
  cboAnim_ = new QComboBox(this);
  cboAnim_->setObjectName(QStringLiteral("cboAnim"));
  cboAnim_->setMinimumWidth(90);
  chkDamaged_->adjustSize();
  cboAnim_->adjustSize();
  chkDamaged_->move(6, 6);
  cboAnim_->move(chkDamaged_->geometry().right() + 10, 2);
  chkDamaged_->raise();
  cboAnim_->raise();
  drawColour_ = palette().color(QPalette::WindowText);
  controls_ = std::make_unique<PreviewControls>(this, picIn_, [this] { Redraw(); });

  // Choosing from code redraws just as a user's choice does; the view's own
  // refreshes block these signals.
  connect(chkDamaged_, &QCheckBox::toggled, this, [this] { Redraw(); });
  connect(cboAnim_, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
}

ViewObject::~ViewObject() = default;

ViewObject::Mode ViewObject::CurrentMode() const { return controls_->CurrentMode(); }

void ViewObject::SetDocument(const CCRPFile* doc, const QString& filePath) {
  controls_->Textures().SetDocument(doc, filePath);
  controls_->MaterialsChanged();
}

const QImage& ViewObject::Picture() const { return picIn_->Picture(); }

void ViewObject::Display(std::shared_ptr<CEntry> ObjArti, int32_t Level) {
  objArti_ = std::move(ObjArti);
  level_ = Level;
  partEntries_ = objArti_ ? LevelParts(*objArti_, level_) : std::vector<std::shared_ptr<CEntry>>{};
  const CBase* base = objArti_ ? BaseOf(*objArti_) : nullptr;
  // Without a base record the count is 0, the list stays empty and its current index of -1 is what
  // the builds get as the animation.
  const int animCount = base ? base->AnimCount : 0;
  {
    // Otherwise clearing and filling the list would set off redraws before the rest of the display
    // state is in place.
    const QSignalBlocker block(cboAnim_);
    cboAnim_->clear();
    for (int n = 0; n < animCount; ++n) cboAnim_->addItem(QStringLiteral("Anim: ") + QString::number(n));
    if (cboAnim_->count() > 0) cboAnim_->setCurrentIndex(0);
  }
  // With exactly one animation there is nothing to choose.
  cboAnim_->setVisible(animCount != 1);
  controls_->TakeStoredPreview();
  reportedThisDisplay_ = false;
  // The key compares the object by address, so the same object shown again after an edit would
  // match it; the flag forces the rebuild.
  shadedStale_ = true;
  Redraw();
}

// The origin is the widget's centre and y grows upwards. In a 480 by 480 view a unit is 100
// pixels, so the widget point (340, 140) becomes (1, 1). The scale is that of the last redraw.
QPointF ViewObject::ToSurface(QPointF widgetPos) const {
  return {(widgetPos.x() - scale_.width / 2) / scale_.pixelsPerUnit,
          (scale_.height / 2 - widgetPos.y()) / scale_.pixelsPerUnit};
}

QPointF ViewObject::ToWidget(QPointF surfacePos) const {
  return {scale_.width / 2 + surfacePos.x() * scale_.pixelsPerUnit,
          scale_.height / 2 - surfacePos.y() * scale_.pixelsPerUnit};
}

void ViewObject::Redraw() {
  // A message box opened at the end of a redraw may let a resize in; that one
  // redraws on its own.
  if (redrawing_) return;
  redrawing_ = true;

  // At least one pixel each way, because ToSurface divides by the scale derived from these.
  scale_.width = std::max(1, width());
  scale_.height = std::max(1, height());
  // The shorter side spans 4.8 units: a view of 600 by 480 gets 480 / 4.8 = 100 pixels per unit.
  scale_.pixelsPerUnit = std::min(scale_.width, scale_.height) / (2.0 * kSpan);

  std::string message;
  const bool shading = controls_->ShowsShading();
  {
    const FirstMessage capture(message);
    if (shading)
      BuildShaded();
    else
      BuildScene();
  }
  if (shading)
    PaintShaded();
  else
    Paint();
  // Must be cleared before the message, or a resize while the box is open would find the flag set
  // and not be redrawn.
  redrawing_ = false;

  // The same bad vertex numbers would report again at every turn of the mouse.
  if (!message.empty() && !reportedThisDisplay_) {
    // Set before the box opens, so that a redraw coming in meanwhile does not open a second one.
    reportedThisDisplay_ = true;
    host::ShowMessage(message);
  }
}

// Besides answering, this keeps the check box in step with the data: an animation without damage
// vertices unticks and disables it. The tick is not restored on going back to an animation that
// has them.
bool ViewObject::DamagedShown(int anim) {
  const auto offsets = objArti_ ? objArti_->GetDataEntry(ids::kVertices, level_, anim, true) : nullptr;
  if (!offsets) {
    const QSignalBlocker block(chkDamaged_);
    chkDamaged_->setChecked(false);
    chkDamaged_->setEnabled(false);
  } else {
    chkDamaged_->setEnabled(true);
  }
  return offsets && chkDamaged_->isChecked();
}

void ViewObject::BuildShaded() {
  const int anim = cboAnim_->currentIndex();
  // The damage state is asked for on every redraw, even when the level is then reused, so the
  // check box stays up to date.
  const ShadedKey key{objArti_.get(), level_, anim, DamagedShown(anim)};
  if (shadedStale_ || !(key == shadedKey_)) {
    shadedStale_ = false;
    shadedKey_ = key;
    // A new level is made for each build because ownership is handed to the surface; one given
    // away earlier is not altered.
    auto level = std::make_shared<ShadedLevel>();
    if (objArti_) *level = BuildShadedLevel(*objArti_, level_, anim, key.damaged);
    // One part without indices is enough to raise the notice, even if other parts are drawn. With
    // no object there is no notice.
    noVertexData_ = objArti_ && (!level->positions || level->partsWithoutIndices > 0);
    if (level->materials != shadedMaterials_) controls_->MaterialsChanged();
    // Copied before the level is moved away below. The copy also serves the redraws that skip the
    // build.
    shadedMaterials_ = level->materials;
    controls_->Shaded()->SetLevel(std::move(level));
  }
  controls_->ShowMaterials(shadedMaterials_);
}

void ViewObject::PaintShaded() {
  controls_->Shaded()->SetFrame(controls_->Frame(yaw_, pitch_, zoom_));
  controls_->Notice(noVertexData_ ? kNoVertexData.trimmed() : QString());
}

void ViewObject::BuildScene() {
  // Reset ahead of the early returns, so that without an object Paint clears the picture and draws
  // nothing old.
  lineCount_ = 0;
  steps_.clear();

  const int anim = cboAnim_->currentIndex();
  // Asked before the test for an object, so that the check box is also switched off when there is
  // none.
  const bool damaged = DamagedShown(anim);
  if (!objArti_) return;

  // The surface point (-1.2, 1.2): in a 480 by 480 view the text starts at pixel (120, 120).
  const QPointF noDataAt = ToWidget({-kSpan / 2, kSpan / 2});
  const auto positions = LevelPositions(*objArti_, level_, anim, damaged);
  if (!positions) {
    steps_.push_back({.kind = Step::kText, .text = {noDataAt, drawColour_}});
    return;
  }

  const double cy = std::cos(static_cast<double>(yaw_)), sy = std::sin(static_cast<double>(yaw_));
  const double cp = std::cos(static_cast<double>(pitch_)), sp = std::sin(static_cast<double>(pitch_));
  const double zoom = zoom_;
  const double k = scale_.pixelsPerUnit, ox = scale_.width / 2, oy = scale_.height / 2;
  // Rotated about the vertical axis, then about the horizontal screen axis, then scaled.
  auto project = [&](float x, float y, float z, float w, float& px, float& py, float& pw) {
    // The same turn as the shaded frame is given, by yaw and then pitch. The depth after the pitch
    // is left out because lines and circles need only x and y; w carries a radius, which is zoomed
    // but not turned.
    const auto x1 = static_cast<float>(x * cy - z * sy);
    const auto z1 = static_cast<float>(x * sy + z * cy);
    const auto y2 = static_cast<float>(y * cp - z1 * sp);
    px = static_cast<float>(x1 * zoom);
    py = static_cast<float>(y2 * zoom);
    pw = static_cast<float>(w * zoom);
  };

  const std::span<const Vector4> v = positions->Records();
  projected_.resize(v.size());
  // Lets the triangle loop skip its three tests per triangle when no vertex is bad.
  bool allFinite = true;
  for (size_t i = 0; i < v.size(); ++i) {
    float px, py, pw;
    project(v[i].X, v[i].Y, v[i].Z, 0, px, py, pw);
    projected_[i] = QPointF(ox + px * k, oy - py * k);
    allFinite = allFinite && Finite(projected_[i]);
  }

  // The line list only grows, so turning a level rebuilds it without allocating.
  size_t needed = 0;
  // Three lines per triangle, so the count is the number of indices rounded down to a multiple of
  // three: 13 indices give 12 lines. The loop below writes without a bounds check and relies on
  // PartTriangles giving no more triangles than this.
  for (const auto& pe : partEntries_)
    if (const CPart* p = pe->DataAs<CPart>())
      if (const auto ix = p->GetIndexData(index_ids::kVertexIndices)) needed += static_cast<size_t>(ix->Size()) / 3 * 3;
  if (lines_.size() < needed) lines_.resize(needed);
  QLineF* out = lines_.data();

  const auto count = static_cast<uint32_t>(v.size());
  const QPointF* at = projected_.data();
  for (const auto& pe : partEntries_) {
    const CPart* p = pe->DataAs<CPart>();
    if (!p) continue;
    if (!p->GetIndexData(index_ids::kVertexIndices)) {
      steps_.push_back({.kind = Step::kText, .text = {noDataAt, drawColour_}});
      continue;
    }
    float cx, cyy, cw;
    project(p->BoundSphereX, p->BoundSphereY, p->BoundSphereZ, p->BoundSphereR, cx, cyy, cw);
    // The centre is turned and scaled like a vertex. A sphere looks the same from all sides, so
    // its radius needs only the zoom and the pixel scale.
    const Circle circle{QPointF(ox + cx * k, oy - cyy * k), std::abs(cw) * k};
    if (Finite(circle.centre) && std::isfinite(circle.radius)) steps_.push_back({.kind = Step::kCircle, .circle = circle});

    QLineF* const partLines = out;
    for (const auto& triangle : PartTriangles(*p)) {
      // Negative numbers wrap to large ones, so one test per corner covers both ends.
      const auto c0 = static_cast<uint32_t>(triangle[0]), c1 = static_cast<uint32_t>(triangle[1]),
                 c2 = static_cast<uint32_t>(triangle[2]);
      // With 100 vertices, the number 100 fails as it is and -1 fails as 4294967295. The result of
      // Item is not used; the call is made for its message, which Redraw captures.
      if (c0 >= count || c1 >= count || c2 >= count) {
        for (const int32_t corner : triangle)
          if (static_cast<uint32_t>(corner) >= count) positions->Item(corner);  // tells the user, once per level
        continue;
      }
      const QPointF& a = at[c0];
      const QPointF& b = at[c1];
      const QPointF& c = at[c2];
      // A vertex that is no number cannot be placed; its triangle is left out.
      if (!allFinite && (!Finite(a) || !Finite(b) || !Finite(c))) continue;
      // The outline of each triangle is written whole, so an edge shared by two triangles is drawn
      // twice.
      out[0] = QLineF(a, b);
      out[1] = QLineF(b, c);
      out[2] = QLineF(c, a);
      out += 3;
    }
    // A part whose triangles were all left out adds no run. The start is stored as a position in
    // the buffer.
    if (out != partLines)
      steps_.push_back({.kind = Step::kLines,
                        .first = static_cast<size_t>(partLines - lines_.data()),
                        .count = static_cast<size_t>(out - partLines)});
    drawColour_ = QColor(255, 0, 0);
  }
  lineCount_ = static_cast<size_t>(out - lines_.data());
}

void ViewObject::Paint() {
  picIn_->setGeometry(rect());
  QImage& picture = picIn_->Picture(devicePixelRatioF());
  picture.fill(palette().color(QPalette::Base));
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen circlePen(QColor(0, 255, 0), 1);
    // Cosmetic pens keep their width whatever transform the painter has.
    circlePen.setCosmetic(true);
    QPen linePen(Qt::black, 1);
    linePen.setCosmetic(true);
    painter.setFont(font());
    // Part after part: its circle, then all its lines in one call.
    for (const Step& step : steps_) {
      switch (step.kind) {
        case Step::kCircle:
          painter.setPen(circlePen);
          painter.drawEllipse(step.circle.centre, step.circle.radius, step.circle.radius);
          break;
        case Step::kLines:
          painter.setPen(linePen);
          painter.drawLines(lines_.data() + step.first, static_cast<int>(step.count));
          break;
        case Step::kText:
          painter.setPen(step.text.colour);
          // The rectangle only anchors the top left corner; the text may run past it unclipped.
          painter.drawText(QRectF(step.text.topLeft, QSizeF(scale_.width, scale_.height)),
                           Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, kNoVertexData);
          break;
      }
    }
  }
  picIn_->update();
}

// Dragging and the wheel both set the zoom through here, so repeated steps stop at the limits.
void ViewObject::SetZoom(double value) {
  zoom_ = std::clamp(static_cast<float>(value), kMinZoom, kMaxZoom);
}

void ViewObject::resizeEvent(QResizeEvent*) {
  controls_->LayOut();
  Redraw();
}

void ViewObject::mousePressEvent(QMouseEvent* event) {
  dragging_ = true;
  // Kept in surface units, so the same share of the shorter side turns the view equally at any
  // widget size.
  last_ = ToSurface(event->position());
}

void ViewObject::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPointF at = ToSurface(event->position());
  if (event->buttons() == Qt::LeftButton) {
    // One surface unit of movement turns the view by one radian.
    constexpr double kTurn = 2 * std::numbers::pi;
    // Wrapped to within half a turn either way, so the angle does not grow with long dragging. In
    // a 480 by 480 view 100 pixels make one radian. Both differences are added, as surface y grows
    // upwards.
    yaw_ = static_cast<float>(std::remainder(yaw_ + (at.x() - last_.x()), kTurn));
    pitch_ = static_cast<float>(std::remainder(pitch_ + (at.y() - last_.y()), kTurn));
  } else if (event->buttons() == Qt::RightButton) {
    // Applied once per move event: upwards shrinks by a tenth, downwards enlarges by a tenth,
    // whatever the distance.
    SetZoom(at.y() > last_.y() ? zoom_ * 0.9 : zoom_ * 1.1);
  } else {
    return;
  }
  last_ = at;
  Redraw();
}

void ViewObject::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

void ViewObject::wheelEvent(QWheelEvent* event) {
  // One step of 1.1 per notch (120 units); fine-grained wheels add up to a notch.
  wheelRemainder_ += event->angleDelta().y();
  // Truncated towards zero, so both directions carry their rest: 150 units give one notch and
  // leave 30, -150 gives -1 and leaves -30.
  const int notches = wheelRemainder_ / 120;
  wheelRemainder_ -= notches * 120;
  if (notches == 0) return;
  SetZoom(zoom_ * std::pow(1.1, notches));
  Redraw();
}
