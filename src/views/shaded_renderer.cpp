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

const char* const kFragmentShader = R"(
uniform bool smoothNormals;
uniform bool textured;
uniform bool edgePass;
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
  vec3 base = gl_FrontFacing ? (textured ? texture2D(picture, uv).rgb : frontColour) : backColour;
  gl_FragColor = vec4(base * (ambient + (1.0 - ambient) * light), 1.0);
}
)";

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
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  auto t = std::make_unique<QOpenGLTexture>(QOpenGLTexture::Target2D);
  t->setFormat(QOpenGLTexture::RGBA8_UNorm);
  t->setSize(rgba.width(), rgba.height());
  t->setMipLevels(t->maximumMipLevels());
  t->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
  // Row 0 of the picture is v = 0, as the game's and glTF's coordinates have it.
  QOpenGLPixelTransferOptions rows;
  rows.setAlignment(1);
  t->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, rgba.constBits(), &rows);
  t->generateMipMaps();
  t->setMinMagFilters(QOpenGLTexture::LinearMipMapLinear, QOpenGLTexture::Linear);
  t->setWrapMode(QOpenGLTexture::Repeat);
  return t;
}

}  // namespace

bool ShadingAvailable(QString* why) {
  static const QString reason = [] {
    QOpenGLContext context;
    if (!context.create())
      return QStringLiteral("no OpenGL context can be made on the platform \"%1\"")
          .arg(QGuiApplication::platformName());
    QOffscreenSurface surface;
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
      const bool light = (x / kSquare + y / kSquare) % 2 == 0;
      const int r = 60 + 160 * x / kSize, g = 60 + 160 * y / kSize, b = 150;
      picture.setPixelColor(x, y, light ? QColor(r, g, b) : QColor(r / 2, g / 2, b / 2));
    }
  return picture;
}

bool ShadedRenderer::Initialize(QString* why) {
  if (initialized_) return true;
  initializeOpenGLFunctions();
  program_ = std::make_unique<QOpenGLShaderProgram>();
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, ShaderSource(kVertexShader, false)) ||
      !program_->addShaderFromSourceCode(QOpenGLShader::Fragment, ShaderSource(kFragmentShader, true))) {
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
  vertexLoc_ = program_->attributeLocation("vertex");
  normalLoc_ = program_->attributeLocation("normal");
  uvLoc_ = program_->attributeLocation("texCoord");
  rotationLoc_ = program_->uniformLocation("rotation");
  scaleLoc_ = program_->uniformLocation("scale");
  smoothLoc_ = program_->uniformLocation("smoothNormals");
  texturedLoc_ = program_->uniformLocation("textured");
  edgeLoc_ = program_->uniformLocation("edgePass");
  vertices_.create();
  indices_.create();
  vao_.create();  // only core profiles need one; without it the buffers bind as they are
  checker_ = MakeTexture(CheckerPicture());
  program_->bind();
  program_->setUniformValue("picture", 0);
  program_->setUniformValue("frontColour", Rgb(FrontColour()));
  program_->setUniformValue("backColour", Rgb(BackColour()));
  program_->setUniformValue("ambient", kAmbient);
  program_->release();
  initialized_ = true;
  return true;
}

void ShadedRenderer::Release() {
  pictures_.clear();
  checker_.reset();
  if (vao_.isCreated()) vao_.destroy();
  vertices_.destroy();
  indices_.destroy();
  program_.reset();
  groups_.clear();
  initialized_ = false;
}

void ShadedRenderer::Upload(const ShadedLevel& level) {
  ++uploads_;
  groups_.clear();
  edgeCount_ = 0;
  if (!level.positions || level.groups.empty()) return;
  // One region per list, each the same number of elements long, so that one
  // vertex number reaches all three; a list's copied vertices follow its own.
  const auto p = level.positions->Records();
  const auto n = level.normals ? level.normals->Records() : std::span<const Vector4>();
  const auto t = level.uv ? level.uv->Records() : std::span<const Vector2>();
  const size_t vertices = p.size() + level.extraPositions.size();
  const bool normals = !n.empty() || !level.extraNormals.empty(), uv = !t.empty() || !level.extraUV.empty();
  positionsAt_ = 0;
  normalsAt_ = static_cast<qintptr>(vertices * sizeof(Vector4));
  uvAt_ = normalsAt_ + (normals ? static_cast<qintptr>(vertices * sizeof(Vector4)) : 0);
  const qintptr total = uvAt_ + (uv ? static_cast<qintptr>(vertices * sizeof(Vector2)) : 0);
  const auto write = [this](qintptr at, const void* data, size_t bytes) {
    if (bytes > 0) vertices_.write(static_cast<int>(at), data, static_cast<int>(bytes));
  };
  vertices_.bind();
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
    write(uvAt_, t.data(), std::min(t.size(), p.size()) * sizeof(Vector2));
    write(uvAt_ + qintptr(p.size() * sizeof(Vector2)), level.extraUV.data(), level.extraUV.size() * sizeof(Vector2));
  }
  vertices_.release();

  const size_t indexBytes = level.indices.size() * sizeof(uint32_t), edgeBytes = level.edges.size() * sizeof(uint32_t);
  edgesAt_ = static_cast<qintptr>(indexBytes);
  indices_.bind();
  indices_.allocate(static_cast<int>(indexBytes + edgeBytes));
  indices_.write(0, level.indices.data(), static_cast<int>(indexBytes));
  indices_.write(static_cast<int>(edgesAt_), level.edges.data(), static_cast<int>(edgeBytes));
  indices_.release();
  groups_ = level.groups;
  edgeCount_ = level.edges.size();
  radius_ = level.radius;
}

void ShadedRenderer::SetPicture(int32_t material, const QImage& picture) {
  if (picture.isNull())
    pictures_.erase(material);
  else
    pictures_[material] = MakeTexture(picture);
}

QOpenGLTexture* ShadedRenderer::PictureFor(int32_t material) {
  const auto it = pictures_.find(material);
  return it != pictures_.end() ? it->second.get() : checker_.get();
}

void ShadedRenderer::SetFrameUniforms(const ShadedFrame& frame) {
  // The wireframe's turn: about the vertical axis by yaw, then about the
  // horizontal screen axis by pitch.
  const double cy = std::cos(double(frame.yaw)), sy = std::sin(double(frame.yaw));
  const double cp = std::cos(double(frame.pitch)), sp = std::sin(double(frame.pitch));
  const float rows[9] = {float(cy),       0,          float(-sy),
                         float(-sy * sp), float(cp),  float(-cy * sp),
                         float(sy * cp),  float(sp),  float(cy * cp)};
  program_->setUniformValue(rotationLoc_, QMatrix3x3(rows));
  const double w = std::max(1, frame.pixels.width()), h = std::max(1, frame.pixels.height());
  const double shorter = std::min(w, h) / kSpan;
  // Depth spans the model's reach from the origin whatever the turn, a little more.
  program_->setUniformValue(scaleLoc_, QVector3D(float(frame.zoom * shorter / w), float(frame.zoom * shorter / h),
                                                1.0f / (radius_ * 1.01f)));
}

void ShadedRenderer::Paint(const ShadedFrame& frame) {
  glViewport(0, 0, frame.pixels.width(), frame.pixels.height());
  glClearColor(float(frame.background.redF()), float(frame.background.greenF()), float(frame.background.blueF()), 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (!initialized_ || groups_.empty()) return;

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glFrontFace(GL_CW);
  QOpenGLVertexArrayObject::Binder vao(&vao_);
  program_->bind();
  SetFrameUniforms(frame);
  program_->setUniformValue(edgeLoc_, false);
  vertices_.bind();
  indices_.bind();
  const auto at = [](qintptr bytes) { return reinterpret_cast<const void*>(bytes); };
  const auto enable = [this](int location, bool on) {
    if (location < 0) return;
    if (on)
      glEnableVertexAttribArray(GLuint(location));
    else
      glDisableVertexAttribArray(GLuint(location));
  };
  glVertexAttribPointer(GLuint(vertexLoc_), 3, GL_FLOAT, GL_FALSE, sizeof(Vector4), at(positionsAt_));
  if (normalLoc_ >= 0) glVertexAttribPointer(GLuint(normalLoc_), 3, GL_FLOAT, GL_FALSE, sizeof(Vector4), at(normalsAt_));
  if (uvLoc_ >= 0) glVertexAttribPointer(GLuint(uvLoc_), 2, GL_FLOAT, GL_FALSE, sizeof(Vector2), at(uvAt_));
  enable(vertexLoc_, true);
  glActiveTexture(GL_TEXTURE0);
  if (frame.edges) {
    // The faces a little further back, so that their own edges lie on top.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
  }

  // Groups drawn alike in this frame lie next to one another: one call each run.
  QOpenGLTexture* bound = nullptr;
  for (size_t i = 0; i < groups_.size();) {
    const ShadedGroup& g = groups_[i];
    const bool textured = frame.textured && g.textured;
    uint32_t count = g.indexCount;
    size_t next = i + 1;
    for (; next < groups_.size(); ++next) {
      const ShadedGroup& h = groups_[next];
      const bool alike = h.smooth == g.smooth && (frame.textured && h.textured) == textured &&
                         (!textured || h.material == g.material);
      if (!alike) break;
      count += h.indexCount;
    }
    // Flat and untextured triangles read no normals and no coordinates, which
    // their vertices need not have.
    enable(normalLoc_, g.smooth);
    enable(uvLoc_, textured);
    program_->setUniformValue(smoothLoc_, g.smooth);
    program_->setUniformValue(texturedLoc_, textured);
    if (textured) {
      QOpenGLTexture* picture = PictureFor(g.material);
      if (picture != bound) {
        picture->bind(0);
        bound = picture;
      }
    }
    glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, at(qintptr(g.firstIndex) * 4));
    i = next;
  }

  if (frame.edges) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    program_->setUniformValue(edgeLoc_, true);
    enable(normalLoc_, false);
    enable(uvLoc_, false);
    glDrawElements(GL_LINES, GLsizei(edgeCount_), GL_UNSIGNED_INT, at(edgesAt_));
  }
  enable(vertexLoc_, false);
  enable(normalLoc_, false);
  enable(uvLoc_, false);
  if (bound) bound->release(0);
  vertices_.release();
  indices_.release();
  program_->release();
  glDisable(GL_DEPTH_TEST);
}

// ------------------------------------------------------------ offscreen

ShadedOffscreen::ShadedOffscreen(QSize pixels) : pixels_(pixels) {}

ShadedOffscreen::~ShadedOffscreen() {
  if (context_ && surface_ && context_->makeCurrent(surface_.get())) {
    renderer_.Release();
    fbo_.reset();
    context_->doneCurrent();
  }
}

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
  frame.pixels = pixels_;
  renderer_.Paint(frame);
  return fbo_->toImage();
}
