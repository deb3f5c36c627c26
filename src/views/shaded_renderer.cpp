/*
 * Draws a prepared level with OpenGL, either in a context the caller has made current or, through
 * ShadedOffscreen, into a QImage. Initialize comes first and builds the shaders and buffers;
 * Upload then copies a level into one vertex and one index buffer, and SetPicture adds a texture
 * per material. Paint draws opaque and cut-out groups, then blended triangles from back to front,
 * then the edges. The sorted triangles are kept between frames, and sortedValid_ is dropped when
 * the level or a picture changes. Release frees what belongs to the context, which must still be
 * current then.
 */
#include "views/shaded_renderer.h"

#include <QGenericMatrix>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPixelTransferOptions>
#include <QOpenGLTexture>
#include <QVector3D>
#include <algorithm>
#include <cmath>

#include "core/vectors.h"

namespace {

// Half the span of the shorter side, as the wireframe has it.
constexpr double kSpan = 2.0 * 1.2;
// The share of a colour that a face turned away from the light keeps.
constexpr float kAmbient = 0.22f;

// GLSL 1.20 (desktop) and 1.00 (ES), so that the oldest contexts Qt hands out will do.
const char* const kVertexShader = R"(
attribute vec4 vertex;
attribute vec3 normal;
attribute vec2 texCoord;
uniform mat3 rotation;
uniform vec3 scale;
varying vec3 viewPos;
varying vec3 viewNormal;
varying vec2 uv;
void main() {
  vec3 turned = rotation * vertex.xyz;
  viewPos = turned;
  viewNormal = rotation * normal;
  uv = texCoord;
  gl_Position = vec4(turned * scale, 1.0);
}
)";

// In the edge pass everything is black. Otherwise the colour comes from the picture or the front
// colour, lit by the smooth normal or, without one, by the triangle's plane, found from how
// viewPos changes between neighbouring pixels. The ambient share is the floor: at 0.22, a light of
// 0.5 gives 0.22 + 0.78 * 0.5 = 0.61 of the colour.
const char* const kFragmentShader = R"(
uniform bool smoothNormals;
uniform bool textured;
uniform bool edgePass;
uniform bool cutOut;
uniform bool blended;
uniform sampler2D picture;
uniform vec3 frontColour;
uniform vec3 backColour;
uniform float ambient;
varying vec3 viewPos;
varying vec3 viewNormal;
varying vec2 uv;
void main() {
  if (edgePass) {
    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec4 texel = textured ? texture2D(picture, uv) : vec4(frontColour, 1.0);
  // On/off alpha cuts the shape out; the rest is blended by its alpha.
  if (cutOut && texel.a < 0.5) discard;
  // The eye looks along +z: a face is lit by how much it turns toward -z.
  float light = 1.0;
  float size = sqrt(dot(viewNormal, viewNormal));
  if (smoothNormals && size > 1e-6) {
    // A normal turned from the eye darkens its face; a back face is lit
    // whichever way its normal points, so that its colour always shows.
    float toward = -viewNormal.z / size;
    light = gl_FrontFacing ? max(0.0, toward) : abs(toward);
  } else {
    vec3 n = cross(dFdx(viewPos), dFdy(viewPos));
    float l = sqrt(dot(n, n));
    if (l > 0.0) light = abs(n.z) / l;
  }
  // Glass and cut-out leaves are single sheets seen from both sides: their
  // backs show the picture too.
  bool picture = gl_FrontFacing || cutOut || blended;
  vec3 base = picture ? texel.rgb : backColour;
  gl_FragColor = vec4(base * (ambient + (1.0 - ambient) * light), blended ? texel.a : 1.0);
}
)";

// Needs a current context to tell the two dialects apart. In ES 1.00 the derivatives the fragment
// shader uses are an extension, and floats there have no default precision; desktop 1.20 needs
// neither line.
QByteArray ShaderSource(const char* body, bool fragment) {
  QByteArray header;
  if (QOpenGLContext::currentContext()->isOpenGLES()) {
    header = "#version 100\n";
    if (fragment) header += "#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\n";
  } else {
    header = "#version 120\n";
  }
  return header + body;
}

QVector3D Rgb(const QColor& c) { return QVector3D(float(c.redF()), float(c.greenF()), float(c.blueF())); }

std::unique_ptr<QOpenGLTexture> MakeTexture(const QImage& picture) {
  // Four bytes per pixel in the order red, green, blue, alpha, which is what the upload below
  // declares.
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  auto t = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
  t->setFormat(QOpenGLTexture::RGBA8_UNorm);
  t->setSize(rgba.width(), rgba.height());
  // Both size and mip levels must be set before the storage is allocated, as they cannot change
  // afterwards.
  t->setMipLevels(t->maximumMipLevels());
  t->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
  // Row 0 of the picture is v = 0, as the game's and glTF's coordinates have it.
  QOpenGLPixelTransferOptions rows;
  rows.setAlignment(1);
  t->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits(), &rows);
  // Makes the smaller levels from level 0, so the picture has to be uploaded first.
  t->generateMipMaps();
  t->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
  // Coordinates outside 0 to 1 tile the picture.
  t->setWrapMode(QOpenGLTexture::Repeat);
  return t;
}

}  // namespace

bool ShadingAvailable(QString* why) {
  // The trial runs once per process, at the first call; later calls get the same answer. An empty
  // text means that shading works.
  static const QString reason = [] {
    QOpenGLContext context;
    if (!context.create())
      return QStringLiteral("no OpenGL context can be made on the platform \"%1\"")
          .arg(QGuiApplication::platformName());
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since the two must be compatible to be
    // made current together.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
      return QStringLiteral("an OpenGL context cannot be used on the platform \"%1\"")
          .arg(QGuiApplication::platformName());
    context.doneCurrent();
    return QString();
  }();
  if (why) *why = reason;
  return reason.isEmpty();
}

ShadedRenderer::ShadedRenderer() = default;
ShadedRenderer::~ShadedRenderer() = default;

QColor ShadedRenderer::FrontColour() { return QColor(204, 204, 198); }
QColor ShadedRenderer::BackColour() { return QColor(230, 56, 46); }

QImage ShadedRenderer::CheckerPicture() {
  constexpr int kSize = 128, kSquare = 16;
  QImage picture(kSize, kSize, QImage::Format_RGBA8888);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Eight squares of 16 pixels each way. Pixel (16, 0) has 1 + 0, which is odd, so its square
      // is dark.
      const bool light = (x / kSquare + y / kSquare) % 2 == 0;
      // Red grows to the right and green downwards, so the way a picture lies on a face can be
      // told. At (64, 0) the colour is (140, 60, 150).
      const int r = 60 + 160 * x / kSize, g = 60 + 160 * y / kSize, b = 150;
      picture.setPixelColor(x, y, light ? QColor(r, g, b) : QColor(r / 2, g / 2, b / 2));
    }
  return picture;
}

// Needs a current context. After a failure program_ is empty and initialized_ stays false, so
// Paint only clears the frame and a later call tries again.
bool ShadedRenderer::Initialize(QString* why) {
  if (initialized_) return true;
  // Looks up the OpenGL functions in the current context; the gl calls of this class depend on it.
  initializeOpenGLFunctions();
  program_ = std::make_unique<QOpenGLShaderProgram>();
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, ShaderSource(kVertexShader, false)) ||
      !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, ShaderSource(kFragmentShader, true))) {
    // The log belongs to the program and is read before the program goes.
    if (why) *why = QStringLiteral("the shaders cannot be built: ") + program_->log();
    program_.reset();
    return false;
  }
  // Attribute 0 is the one a compatibility context needs enabled for every draw.
  program_->bindAttributeLocation("vertex", 0);
  if (!program_->link()) {
    if (why) *why = QStringLiteral("the shaders cannot be built: ") + program_->log();
    program_.reset();
    return false;
  }
  // A location is -1 when the linked program does not use the attribute; Paint checks the normal
  // and the coordinate for that.
  vertexLoc_ = program_->attributeLocation("vertex");
  normalLoc_ = program_->attributeLocation("normal");
  uvLoc_ = program_->attributeLocation("texCoord");
  rotationLoc_ = program_->uniformLocation("rotation");
  scaleLoc_ = program_->uniformLocation("scale");
  smoothLoc_ = program_->uniformLocation("smoothNormals");
  texturedLoc_ = program_->uniformLocation("textured");
  edgeLoc_ = program_->uniformLocation("edgePass");
  cutOutLoc_ = program_->uniformLocation("cutOut");
  blendedLoc_ = program_->uniformLocation("blended");
  vertices_.create();
  indices_.create();
  sorted_.create();
  // Refilled whenever the turn or the blended groups change, unlike the two buffers above.
  sorted_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
  vao_.create();  // only core profiles need one; without it the buffers bind as they are
  checker_ = MakeTexture(CheckerPicture());
  program_->bind();
  // Texture unit 0, the one Paint and DrawBlended bind pictures to. A program keeps its uniforms,
  // so these four are set only here, while it is bound.
  program_->setUniformValue("picture", 0);
  program_->setUniformValue("frontColour", Rgb(FrontColour()));
  program_->setUniformValue("backColour", Rgb(BackColour()));
  program_->setUniformValue("ambient", kAmbient);
  program_->release();
  initialized_ = true;
  return true;
}

// The context must be current, as textures, buffers and program are deleted in it. Afterwards
// Initialize can start afresh, and the level and the pictures have to be handed over again.
void ShadedRenderer::Release() {
  pictures_.clear();
  checker_.reset();
  if (vao_.isCreated()) vao_.destroy();
  vertices_.destroy();
  indices_.destroy();
  sorted_.destroy();
  sortedValid_ = false;
  program_.reset();
  groups_.clear();
  sortable_.clear();
  initialized_ = false;
}

void ShadedRenderer::Upload(const ShadedLevel& level) {
  ++uploads_;
  // Emptied before the early return, so that a level with nothing to draw leaves a blank frame and
  // not the previous model.
  groups_.clear();
  sortable_.clear();
  sortedValid_ = false;
  edgeCount_ = 0;
  if (!level.positions || level.groups.empty()) return;
  // One region per list, each the same number of elements long, so that one
  // vertex number reaches all three; a list's copied vertices follow its own.
  const auto p = level.positions->Records();
  const auto n = level.normals ? level.normals->Records() : std::span<const Vector4>();
  const auto t = level.uv ? level.uv->Records() : std::span<const Vector2>();
  // With 100 positions and 20 copies each region is 120 elements long: the normals begin 120
  // elements in, and the copies' normals follow at 220.
  const size_t vertices = p.size() + level.extraPositions.size();
  const bool normals = !n.empty() || !level.extraNormals.empty(), uv = !t.empty() || !level.extraUV.empty();
  positionsAt_ = 0;
  normalsAt_ = static_cast<qintptr>(vertices * sizeof(Vector4));
  // Without normals their region takes no room and the coordinates start in its place.
  uvAt_ = normalsAt_ + (normals ? static_cast<qintptr>(vertices * sizeof(Vector4)) : 0);
  const qintptr total = uvAt_ + (uv ? static_cast<qintptr>(vertices * sizeof(Vector2)) : 0);
  const auto write = [this](qintptr at, const void* data, size_t bytes) {
    if (bytes > 0) vertices_.write(static_cast<int>(at), data, static_cast<int>(bytes));
  };
  vertices_.bind();
  // Only reserves the room. Where a normal or texture list is shorter than the positions, the gap
  // stays unwritten.
  vertices_.allocate(static_cast<int>(total));
  write(positionsAt_, p.data(), p.size_bytes());
  write(positionsAt_ + qintptr(p.size_bytes()), level.extraPositions.data(), level.extraPositions.size() * sizeof(Vector4));
  if (normals) {
    // A smooth part never reaches beyond the list; flat ones read no normals.
    write(normalsAt_, n.data(), std::min(n.size(), p.size()) * sizeof(Vector4));
    write(normalsAt_ + qintptr(p.size() * sizeof(Vector4)), level.extraNormals.data(),
          level.extraNormals.size() * sizeof(Vector4));
  }
  if (uv) {
    // A list longer than the positions is cut, or it would run into the room of the copies.
    write(uvAt_, t.data(), std::min(t.size(), p.size()) * sizeof(Vector2));
    write(uvAt_ + qintptr(p.size() * sizeof(Vector2)), level.extraUV.data(), level.extraUV.size() * sizeof(Vector2));
  }
  vertices_.release();

  const size_t indexBytes = level.indices.size() * sizeof(uint32_t), edgeBytes = level.edges.size() * sizeof(uint32_t);
  // The edges share the index buffer and follow the triangles, so both passes can use one binding.
  edgesAt_ = static_cast<qintptr>(indexBytes);
  indices_.bind();
  indices_.allocate(static_cast<int>(indexBytes + edgeBytes));
  indices_.write(0, level.indices.data(), static_cast<int>(indexBytes));
  indices_.write(static_cast<int>(edgesAt_), level.edges.data(), static_cast<int>(edgeBytes));
  indices_.release();
  groups_ = level.groups;
  for (size_t g = 0; g < groups_.size(); ++g) {
    // Only textured groups can be blended. Which of them are depends on pictures that may come
    // later, so all of them are prepared for sorting.
    if (!groups_[g].textured) continue;
    Sortable& s = sortable_[g];
    s.corners.assign(level.indices.begin() + groups_[g].firstIndex,
                     level.indices.begin() + groups_[g].firstIndex + groups_[g].indexCount);
    s.middles.reserve(s.corners.size() / 3);
    for (size_t k = 0; k < s.corners.size(); k += 3) {
      const Vector4 a = level.Position(s.corners[k]), b = level.Position(s.corners[k + 1]),
                    c = level.Position(s.corners[k + 2]);
      // The mean of the three corners, taken before any turn; SortBlended only has to project it.
      s.middles.push_back({(a.X + b.X + c.X) / 3, (a.Y + b.Y + c.Y) / 3, (a.Z + b.Z + c.Z) / 3, 0});
    }
  }
  edgeCount_ = level.edges.size();
  // SetFrameUniforms scales depth by it: at radius 10, a vertex 10 away lands at 10 / 10.1, about
  // 0.99, just inside the clip range.
  radius_ = level.radius;
}

// Makes or deletes a texture, so the context must be current. A null picture takes the material
// back to the checker.
void ShadedRenderer::SetPicture(int32_t material, const QImage& picture) {
  // A new picture can move a group into the blended ones or out of them.
  sortedValid_ = false;
  if (picture.isNull()) {
    pictures_.erase(material);
    alpha_.erase(material);
  } else {
    pictures_[material] = MakeTexture(picture);
    alpha_[material] = AlphaOf(picture);
  }
}

ShadedRenderer::Alpha ShadedRenderer::AlphaOf(const QImage& picture) {
  if (!picture.hasAlphaChannel()) return Alpha::kOpaque;
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  bool cut = false;
  for (int y = 0; y < rgba.height(); ++y) {
    const uchar* row = rgba.constScanLine(y);
    for (int x = 0; x < rgba.width(); ++x) {
      const uchar a = row[x * 4 + 3];
      // One half-transparent pixel settles it for the whole picture. Alphas of only 0 and 255 make
      // a cut-out, which needs no sorting.
      if (a != 0 && a != 255) return Alpha::kBlended;
      cut = cut || a == 0;
    }
  }
  return cut ? Alpha::kCutOut : Alpha::kOpaque;
}

ShadedRenderer::Alpha ShadedRenderer::AlphaFor(int32_t material) const {
  const auto it = alpha_.find(material);
  // A material without a picture shows the checker, which is opaque.
  return it != alpha_.end() ? it->second : Alpha::kOpaque;
}

QOpenGLTexture* ShadedRenderer::PictureFor(int32_t material) {
  const auto it = pictures_.find(material);
  // The renderer keeps ownership; the pointer holds until SetPicture changes this material or
  // Release runs.
  return it != pictures_.end() ? it->second.get() : checker_.get();
}

void ShadedRenderer::SetFrameUniforms(const ShadedFrame& frame) {
  // The wireframe's turn: about the vertical axis by yaw, then about the
  // horizontal screen axis by pitch.
  const double cy = std::cos(double(frame.yaw)), sy = std::sin(double(frame.yaw));
  const double cp = std::cos(double(frame.pitch)), sp = std::sin(double(frame.pitch));
  // Given row by row. A yaw of 90 degrees without pitch takes (1, 0, 0) to (0, 0, 1), straight
  // away from the eye.
  const float rows[9] = {float(cy),       0,          float(-sy),
                         float(-sy * sp), float(cp),  float(-cy * sp),
                         float(sy * cp),  float(sp),  float(cy * cp)};
  program_->setUniformValue(rotationLoc_, QMatrix3x3(rows));
  // At least 1, as both are divided by below.
  const double w = std::max(1, frame.pixels.width()), h = std::max(1, frame.pixels.height());
  // The shorter side spans 2.4 units at zoom 1. For 800 x 400 pixels this is 166.7, so X is scaled
  // by 0.208 and Y by 0.417, and a unit measures about 83 pixels both ways.
  const double shorter = std::min(w, h) / kSpan;
  // Depth spans the model's reach from the origin whatever the turn, a little more.
  program_->setUniformValue(scaleLoc_, QVector3D(float(frame.zoom * shorter / w), float(frame.zoom * shorter / h),
                                                1.0f / (radius_ * 1.01f)));
}

namespace {
// With a buffer bound, OpenGL reads its pointer arguments as byte offsets into that buffer.
const void* At(qintptr bytes) { return reinterpret_cast<const void*>(bytes); }
}  // namespace

void ShadedRenderer::Paint(const ShadedFrame& frame) {
  glViewport(0, 0, frame.pixels.width(), frame.pixels.height());
  glClearColor(float(frame.background.redF()), float(frame.background.greenF()), float(frame.background.blueF()), 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The frame is cleared first, so without a level the background still shows.
  if (!initialized_ || groups_.empty()) return;

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Back faces are drawn too; the shader gives them their own colour.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  // Sets which winding the shader sees as gl_FrontFacing, and thus which side gets the back
  // colour.
  glFrontFace(GL_CW);
  QOpenGLVertexArrayObject::Binder vao(&vao_);
  program_->bind();
  SetFrameUniforms(frame);
  // Uniforms outlast a frame, and the edge pass at the end leaves this one on.
  program_->setUniformValue(edgeLoc_, false);
  program_->setUniformValue(cutOutLoc_, false);
  program_->setUniformValue(blendedLoc_, false);
  vertices_.bind();
  indices_.bind();
  const auto enable = [this](int location, bool on) {
    if (location < 0) return;
    if (on)
      glEnableVertexAttribArray(GLuint(location));
    else
      glDisableVertexAttribArray(GLuint(location));
  };
  // Each pointer refers to the buffer bound at the time of the call, so vertices_ has to be bound
  // already.
  glVertexAttribPointer(GLuint(vertexLoc_), 3, GL_FLOAT, GL_FALSE, sizeof(Vector4), At(positionsAt_));
  if (normalLoc_ >= 0) glVertexAttribPointer(GLuint(normalLoc_), 3, GL_FLOAT, GL_FALSE, sizeof(Vector4), At(normalsAt_));
  if (uvLoc_ >= 0) glVertexAttribPointer(GLuint(uvLoc_), 2, GL_FLOAT, GL_FALSE, sizeof(Vector2), At(uvAt_));
  enable(vertexLoc_, true);
  glActiveTexture(GL_TEXTURE0);
  if (frame.edges) {
    // The faces a little further back, so that their own edges lie on top.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
  }

  // How a group's triangles are drawn in this frame.
  const auto alphaOf = [&](const ShadedGroup& g) {
    return frame.textured && g.textured ? AlphaFor(g.material) : Alpha::kOpaque;
  };
  // Groups drawn alike in this frame lie next to one another: one call each
  // run. Blended groups wait until everything else is drawn.
  std::vector<size_t> blendedGroups;
  QOpenGLTexture* bound = nullptr;
  for (size_t i = 0; i < groups_.size();) {
    const ShadedGroup& g = groups_[i];
    const Alpha alpha = alphaOf(g);
    if (alpha == Alpha::kBlended) {
      blendedGroups.push_back(i++);
      continue;
    }
    const bool textured = frame.textured && g.textured;
    uint32_t count = g.indexCount;
    size_t next = i + 1;
    for (; next < groups_.size(); ++next) {
      const ShadedGroup& h = groups_[next];
      // Alpha needs no test of its own: textured groups join only within one material, and
      // untextured ones are opaque.
      const bool alike = h.smooth == g.smooth && (frame.textured && h.textured) == textured &&
                         (!textured || h.material == g.material);
      if (!alike) break;
      // One call can cover the run because the groups' indices follow one another without gaps.
      // Without textures, flat groups of 30 and 60 indices become a single call of 90.
      count += h.indexCount;
    }
    // Flat and untextured triangles read no normals and no coordinates, which
    // their vertices need not have.
    enable(normalLoc_, g.smooth);
    enable(uvLoc_, textured);
    program_->setUniformValue(smoothLoc_, g.smooth);
    program_->setUniformValue(texturedLoc_, textured);
    program_->setUniformValue(cutOutLoc_, alpha == Alpha::kCutOut);
    if (textured) {
      QOpenGLTexture* picture = PictureFor(g.material);
      if (picture != bound) {
        picture->bind(0);
        bound = picture;
      }
    }
    glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, At(qintptr(g.firstIndex) * 4));
    i = next;
  }
  program_->setUniformValue(cutOutLoc_, false);
  if (!blendedGroups.empty()) {
    if (bound) bound->release(0);
    bound = nullptr;
    DrawBlended(frame, blendedGroups);
    // DrawBlended leaves its sorted buffer bound, and the edges are read from this one.
    indices_.bind();
  }

  if (frame.edges) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    // The edges come last and still pass the depth test over glass, because blended triangles
    // write no depth.
    program_->setUniformValue(edgeLoc_, true);
    enable(normalLoc_, false);
    enable(uvLoc_, false);
    glDrawElements(GL_LINES, GLsizei(edgeCount_), GL_UNSIGNED_INT, At(edgesAt_));
  }
  // Attributes left enabled could make later drawing in the same context read from these buffers.
  enable(vertexLoc_, false);
  enable(normalLoc_, false);
  enable(uvLoc_, false);
  if (bound) bound->release(0);
  vertices_.release();
  indices_.release();
  program_->release();
  glDisable(GL_DEPTH_TEST);
}

void ShadedRenderer::SortBlended(const ShadedFrame& frame, const std::vector<size_t>& groups) {
  // The order depends only on the groups and the two angles, so a frame that changes just the zoom
  // or the size reuses it.
  if (sortedValid_ && sortedGroups_ == groups && sortedYaw_ == frame.yaw && sortedPitch_ == frame.pitch) return;
  // Depth after the turn is the third row of the rotation: farther is larger.
  const double cy = std::cos(double(frame.yaw)), sy = std::sin(double(frame.yaw));
  const double cp = std::cos(double(frame.pitch)), sp = std::sin(double(frame.pitch));
  // Must match the third row in SetFrameUniforms, or the order would not fit the picture.
  const float dx = float(sy * cp), dy = float(sp), dz = float(cy * cp);
  struct Item {
    float depth;
    uint32_t group, triangle;
  };
  std::vector<Item> items;
  for (const size_t g : groups) {
    const Sortable& s = sortable_.at(g);
    for (size_t t = 0; t < s.middles.size(); ++t) {
      const Vector4& m = s.middles[t];
      const float depth = m.X * dx + m.Y * dy + m.Z * dz;
      // A depth that is no number would break the ordering the sort relies on, so it counts as 0.
      items.push_back({std::isfinite(depth) ? depth : 0.0f, uint32_t(g), uint32_t(t)});
    }
  }
  // Farthest first, so that nearer glass is blended over what lies behind it. Stable, so triangles
  // of equal depth keep the order of their groups.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
  std::vector<uint32_t> corners;
  corners.reserve(items.size() * 3);
  runs_.clear();
  for (const Item& item : items) {
    const uint32_t* c = sortable_.at(item.group).corners.data() + size_t(item.triangle) * 3;
    // Neighbours of the same group share a draw call. Triangles of groups 2, 2, 5, 2 give three
    // runs: 6 corners from 0, 3 from 6 and 3 from 9.
    if (runs_.empty() || runs_.back().group != item.group)
      runs_.push_back({item.group, uint32_t(corners.size()), 0});
    // Comes after the run is opened, because a run's start is the number of corners before it.
    corners.insert(corners.end(), c, c + 3);
    runs_.back().count += 3;
  }
  sorted_.bind();
  sorted_.allocate(corners.data(), static_cast<int>(corners.size() * sizeof(uint32_t)));
  sortedGroups_ = groups;
  sortedYaw_ = frame.yaw;
  sortedPitch_ = frame.pitch;
  sortedValid_ = true;
}

// Runs inside Paint, whose program, vertex buffer and attribute pointers it goes on using; only
// the index buffer is its own.
void ShadedRenderer::DrawBlended(const ShadedFrame& frame, const std::vector<size_t>& groups) {
  SortBlended(frame, groups);
  // Blended glass hides nothing: what lies behind it, drawn later, still shows.
  glEnable(GL_BLEND);
  // The picture itself stays opaque: a window composes a frame whose alpha
  // fell below one as see-through.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  // The depth test stays on, so opaque faces still hide the glass behind them.
  glDepthMask(GL_FALSE);
  // SortBlended binds the buffer only when it sorts anew, so it is bound here in either case.
  sorted_.bind();
  program_->setUniformValue(texturedLoc_, true);
  program_->setUniformValue(blendedLoc_, true);
  // The last group drawn by Paint may have left the coordinates switched off.
  if (uvLoc_ >= 0) glEnableVertexAttribArray(GLuint(uvLoc_));
  for (const Run& run : runs_) {
    const ShadedGroup& g = groups_[run.group];
    if (normalLoc_ >= 0) {
      if (g.smooth)
        glEnableVertexAttribArray(GLuint(normalLoc_));
      else
        glDisableVertexAttribArray(GLuint(normalLoc_));
    }
    program_->setUniformValue(smoothLoc_, g.smooth);
    QOpenGLTexture* picture = PictureFor(g.material);
    picture->bind(0);
    glDrawElements(GL_TRIANGLES, GLsizei(run.count), GL_UNSIGNED_INT, At(qintptr(run.first) * 4));
    picture->release(0);
  }
  program_->setUniformValue(blendedLoc_, false);
  // Has to be switched on again: glClear obeys the mask too, and the next frame could not clear
  // its depth.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
}

// ------------------------------------------------------------ offscreen

ShadedOffscreen::ShadedOffscreen(QSize pixels) : pixels_(pixels) {}

ShadedOffscreen::~ShadedOffscreen() {
  // OpenGL objects can be deleted only with their context current. If Start stopped early there
  // may be no context or surface, and then there is nothing to release.
  if (context_ && surface_ && context_->makeCurrent(surface_.get())) {
    renderer_.Release();
    fbo_.reset();
    context_->doneCurrent();
  }
}

// Has to succeed before MakeCurrent, Bind or Draw is used, since they take the context and
// framebuffer as given. The context is current when it returns true.
bool ShadedOffscreen::Start(QString* why) {
  if (!ShadingAvailable(why)) return false;
  context_ = std::make_unique<QOpenGLContext>();
  if (!context_->create()) {
    if (why) *why = QStringLiteral("no OpenGL context can be made");
    return false;
  }
  surface_ = std::make_unique<QOffscreenSurface>();
  surface_->setFormat(context_->format());
  surface_->create();
  if (!context_->makeCurrent(surface_.get())) {
    if (why) *why = QStringLiteral("the OpenGL context cannot be used");
    return false;
  }
  QOpenGLFramebufferObjectFormat format;
  // A framebuffer object has no depth buffer unless asked for one, and Paint depends on the depth
  // test.
  format.setAttachment(QOpenGLFramebufferObject::Depth);
  fbo_ = std::make_unique<QOpenGLFramebufferObject>(pixels_, format);
  if (!fbo_->isValid()) {
    if (why) *why = QStringLiteral("no framebuffer with a depth buffer can be made");
    return false;
  }
  return renderer_.Initialize(why);
}

void ShadedOffscreen::MakeCurrent() { context_->makeCurrent(surface_.get()); }

void ShadedOffscreen::Bind() {
  MakeCurrent();
  fbo_->bind();
}

QImage ShadedOffscreen::Draw(ShadedFrame frame) {
  Bind();
  // The frame is a copy, so its size can be replaced by the framebuffer's whatever the caller put
  // there.
  frame.pixels = pixels_;
  renderer_.Paint(frame);
  // Reads the pixels back from the framebuffer, for which the context must still be current.
  return fbo_->toImage();
}
