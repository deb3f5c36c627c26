#pragma once
#include <QColor>
#include <QImage>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "views/shaded_level.h"

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLTexture;

// What one shaded frame shows: the wireframe's turn and zoom, so that
// switching between the two keeps the view.
struct ShadedFrame {
  float yaw = 0, pitch = 0, zoom = 1;
  QSize pixels{1, 1};  // the drawing's size in device pixels
  bool textured = false;
  bool edges = false;  // the triangles' edges over the shading
  QColor background = Qt::white;
};

// Whether OpenGL can be used in this process; when not, why. Asked once and
// remembered (it starts a context of its own to find out).
bool ShadingAvailable(QString* why = nullptr);

// Draws a prepared level with a depth buffer and a light at the eye, in the
// projection of the wireframe: orthographic, the shorter side spanning
// -2.4..+2.4 units times the zoom, looking along +z after the turn (so the
// side a left drag pulls toward the right is the near one). A triangle whose
// corners run clockwise on the screen faces the eye; its back shows in a
// colour of its own. Smooth with the level's normals where its part has them,
// flat from the triangle where not.
//
// Every call needs the renderer's OpenGL context current. The level's lists
// and index bytes go to the card in Upload only; Paint only draws.
class ShadedRenderer : protected QOpenGLFunctions {
 public:
  ShadedRenderer();
  ~ShadedRenderer();
  ShadedRenderer(const ShadedRenderer&) = delete;
  ShadedRenderer& operator=(const ShadedRenderer&) = delete;

  // False, with the reason, when the shaders cannot be built.
  bool Initialize(QString* why = nullptr);
  // Gives back every object on the card; the context must be current.
  void Release();
  bool IsInitialized() const { return initialized_; }

  void Upload(const ShadedLevel& level);
  // The picture a material's triangles show in the textured mode (RGBA, row 0
  // at v = 0); a null picture forgets it and the material shows the UV checker.
  // A picture whose alpha is only ever 0 or 255 cuts its triangles out; one
  // with alpha between is blended: those triangles are drawn after all others,
  // farthest first, so that glass shows what lies behind it from every side.
  void SetPicture(int32_t material, const QImage& picture);
  void Paint(const ShadedFrame& frame);

  enum class Alpha { kOpaque, kCutOut, kBlended };
  // How a picture's alpha is drawn.
  static Alpha AlphaOf(const QImage& picture);

  // How many times the level went to the card.
  int Uploads() const { return uploads_; }

  // The colours a face shows lit straight from the eye, without a texture.
  static QColor FrontColour();
  static QColor BackColour();
  // The UV checker: coloured squares, red growing with u and green with v.
  static QImage CheckerPicture();

  // What the benchmark's bare loop draws with: the same program and buffer,
  // the positions and normals at these byte offsets of the vertex buffer.
  struct Objects {
    QOpenGLShaderProgram* program = nullptr;
    QOpenGLBuffer* vertices = nullptr;
    qintptr positions = 0, normals = 0;
  };
  Objects ForBench() { return {program_.get(), &vertices_, positionsAt_, normalsAt_}; }
  // Sets the program's uniforms for a frame (the program bound).
  void SetFrameUniforms(const ShadedFrame& frame);

 private:
  QOpenGLTexture* PictureFor(int32_t material);
  Alpha AlphaFor(int32_t material) const;
  // The blended triangles of this frame, farthest first, into sorted_; runs of
  // one group each.
  struct Run {
    size_t group;
    uint32_t first, count;  // into sorted_, in indices
  };
  void SortBlended(const ShadedFrame& frame, const std::vector<size_t>& groups);
  void DrawBlended(const ShadedFrame& frame, const std::vector<size_t>& groups);

  bool initialized_ = false;
  // Made anew with each context: a program belongs to the context it was built in.
  std::unique_ptr<QOpenGLShaderProgram> program_;
  QOpenGLBuffer vertices_{QOpenGLBuffer::VertexBuffer};
  QOpenGLBuffer indices_{QOpenGLBuffer::IndexBuffer};
  QOpenGLVertexArrayObject vao_;
  std::unique_ptr<QOpenGLTexture> checker_;
  std::map<int32_t, std::unique_ptr<QOpenGLTexture>> pictures_;
  std::map<int32_t, Alpha> alpha_;

  // The textured triangles, kept to sort those that turn out blended: their
  // corners and the middles of the triangles, by group.
  struct Sortable {
    std::vector<uint32_t> corners;
    std::vector<Vector4> middles;
  };
  std::map<size_t, Sortable> sortable_;
  QOpenGLBuffer sorted_{QOpenGLBuffer::IndexBuffer};
  std::vector<Run> runs_;
  // What sorted_ holds: the groups and the turn they were sorted for.
  std::vector<size_t> sortedGroups_;
  float sortedYaw_ = 0, sortedPitch_ = 0;
  bool sortedValid_ = false;

  std::vector<ShadedGroup> groups_;
  size_t edgeCount_ = 0;
  qintptr positionsAt_ = 0, normalsAt_ = 0, uvAt_ = 0, edgesAt_ = 0;
  float radius_ = 1;
  int uploads_ = 0;

  int vertexLoc_ = -1, normalLoc_ = -1, uvLoc_ = -1;
  int rotationLoc_ = -1, scaleLoc_ = -1, smoothLoc_ = -1, texturedLoc_ = -1, edgeLoc_ = -1, cutOutLoc_ = -1,
      blendedLoc_ = -1;
};

// A context, a surface and a framebuffer of their own, for drawing shaded
// pictures without a window (the tests and the benchmark).
class ShadedOffscreen {
 public:
  explicit ShadedOffscreen(QSize pixels);
  ~ShadedOffscreen();
  ShadedOffscreen(const ShadedOffscreen&) = delete;
  ShadedOffscreen& operator=(const ShadedOffscreen&) = delete;

  // False, with the reason, when OpenGL or the shaders cannot be started.
  bool Start(QString* why = nullptr);
  ShadedRenderer& Renderer() { return renderer_; }
  QOpenGLContext* Context() const { return context_.get(); }
  QSize Pixels() const { return pixels_; }
  void MakeCurrent();
  // Paints a frame of the framebuffer's size and reads it back.
  QImage Draw(ShadedFrame frame);
  // Binds the framebuffer for drawing of one's own.
  void Bind();

 private:
  QSize pixels_;
  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  ShadedRenderer renderer_;
};
