/*
 * Draws a packed 4:2:2 picture with a GLSL program. Init loads the entry points, builds the
 * program and makes one texture; until it succeeds Draw does nothing. Draw uploads the picture,
 * sets the viewport to its place and fills it with a quad, and the fragment shader works out the
 * source pixel from the window position. Release zeroes the names, after which Init can build them
 * again.
 */
#include "Engine/LinuxDesktop/GLVideoDrawer.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <type_traits>

namespace {

// Positions pass through unchanged, so the quad's corners at -1 and 1 are the viewport's corners
// whatever matrices are set.
const char kVertexShader[] = R"(#version 130
void main() { gl_Position = gl_Vertex; }
)";

// place = (x, y, width, height) of the viewport in window pixels, origin bottom left;
// picture = (width, height) in pixels.
const char kFragmentShader[] = R"(#version 130
uniform sampler2D uyvy;
uniform vec2 picture;
uniform vec4 place;

vec3 PixelYUV(int x, int y) {
  vec4 pair = texelFetch(uyvy, ivec2(x >> 1, y), 0);
  return vec3((x & 1) == 0 ? pair.g : pair.a, pair.r, pair.b);
}

void main() {
  // Picture position of this fragment, in pixels from the top left, pixel centres at .5.
  vec2 p = vec2((gl_FragCoord.x - place.x) * picture.x / place.z,
                (place.y + place.w - gl_FragCoord.y) * picture.y / place.w) - 0.5;
  ivec2 last = ivec2(picture) - 1;
  ivec2 a = clamp(ivec2(floor(p)), ivec2(0), last);
  ivec2 b = clamp(ivec2(floor(p)) + 1, ivec2(0), last);
  vec2 f = clamp(p - floor(p), 0.0, 1.0);
  vec3 top = mix(PixelYUV(a.x, a.y), PixelYUV(b.x, a.y), f.x);
  vec3 bottom = mix(PixelYUV(a.x, b.y), PixelYUV(b.x, b.y), f.x);
  vec3 yuv = mix(top, bottom, f.y) * 255.0;
  float y = 1.164383562 * (yuv.x - 16.0);
  float u = yuv.y - 128.0;
  float v = yuv.z - 128.0;
  vec3 rgb = vec3(y + 1.596026786 * v, y - 0.391762290 * u - 0.812967647 * v, y + 2.017232143 * u);
  gl_FragColor = vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);
}
)";

}  // namespace

// Entry points looked up at run time through SDL, which needs the context current. Load must have
// succeeded before Compile or the drawer's other calls use them.
struct CGLVideoDrawer::SEntryPoints {
  PFNGLCREATESHADERPROC CreateShader = nullptr;
  PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
  PFNGLCOMPILESHADERPROC CompileShader = nullptr;
  PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
  PFNGLDELETESHADERPROC DeleteShader = nullptr;
  PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
  PFNGLATTACHSHADERPROC AttachShader = nullptr;
  PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
  PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
  PFNGLUSEPROGRAMPROC UseProgram = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
  PFNGLUNIFORM1IPROC Uniform1i = nullptr;
  PFNGLUNIFORM2FPROC Uniform2f = nullptr;
  PFNGLUNIFORM4FPROC Uniform4f = nullptr;
  PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;

  bool Load() {
    bool ok = true;
    // Takes the pointer by reference, so the cast follows the member's own type. One missing
    // function makes ok false for good, while the remaining lookups still run.
    auto get = [&ok](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
      ok = ok && fn;
    };
    get(CreateShader, "glCreateShader");
    get(ShaderSource, "glShaderSource");
    get(CompileShader, "glCompileShader");
    get(GetShaderiv, "glGetShaderiv");
    get(GetShaderInfoLog, "glGetShaderInfoLog");
    get(DeleteShader, "glDeleteShader");
    get(CreateProgram, "glCreateProgram");
    get(AttachShader, "glAttachShader");
    get(LinkProgram, "glLinkProgram");
    get(GetProgramiv, "glGetProgramiv");
    get(GetProgramInfoLog, "glGetProgramInfoLog");
    get(DeleteProgram, "glDeleteProgram");
    get(UseProgram, "glUseProgram");
    get(GetUniformLocation, "glGetUniformLocation");
    get(Uniform1i, "glUniform1i");
    get(Uniform2f, "glUniform2f");
    get(Uniform4f, "glUniform4f");
    get(ActiveTexture, "glActiveTexture");
    return ok;
  }

  // A compiled shader, or 0 with the compiler's log in error.
  GLuint Compile(GLenum type, const char* source, std::string* error) {
    GLuint s = CreateShader(type);
    if (!s) {
      *error = "glCreateShader failed";
      return 0;
    }
    ShaderSource(s, 1, &source, nullptr);
    CompileShader(s);
    GLint ok = GL_FALSE;
    GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      // The buffer starts zeroed and its last byte is not offered to GL, so a longer log is cut
      // but still ends in a null.
      char log[1024] = {};
      GetShaderInfoLog(s, sizeof log - 1, nullptr, log);
      *error = log;
      DeleteShader(s);
      return 0;
    }
    return s;
  }
};

namespace {
// The first error raised since the last call, and clears the rest.
int TakeGLError() {
  GLenum first = glGetError();
  // Bounded because glGetError can go on answering an error when no context is current.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return static_cast<int>(first);
}
}  // namespace

// The constructor and destructor are defined here, where SEntryPoints is complete; the unique_ptr
// cannot delete an incomplete type in the header.
CGLVideoDrawer::CGLVideoDrawer() = default;

CGLVideoDrawer::~CGLVideoDrawer() = default;

bool CGLVideoDrawer::Init() {
  // A second call is free once the program exists; after a failure or a Release the whole set-up
  // runs again.
  if (m_program) return true;
  if (!m_gl) m_gl = std::make_unique<SEntryPoints>();
  if (!m_gl->Load()) {
    m_error = "the context offers no shader entry points";
    return false;
  }
  // Drops errors left by earlier GL calls, so that the check at the end of Init reports only its
  // own.
  TakeGLError();
  GLuint vs = m_gl->Compile(GL_VERTEX_SHADER, kVertexShader, &m_error);
  // Skipped when the vertex shader failed, so that its log stays in m_error.
  GLuint fs = vs ? m_gl->Compile(GL_FRAGMENT_SHADER, kFragmentShader, &m_error) : 0;
  if (!vs || !fs) {
    if (vs) m_gl->DeleteShader(vs);
    return false;
  }
  GLuint program = m_gl->CreateProgram();
  m_gl->AttachShader(program, vs);
  m_gl->AttachShader(program, fs);
  m_gl->LinkProgram(program);
  // The shaders are still attached, so GL only marks them for deletion and frees them along with
  // the program.
  m_gl->DeleteShader(vs);
  m_gl->DeleteShader(fs);
  GLint linked = GL_FALSE;
  m_gl->GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[1024] = {};
    m_gl->GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
    m_error = log;
    m_gl->DeleteProgram(program);
    return false;
  }
  // Stored before the texture is made, so that Release in the error path below finds the program
  // and deletes it.
  m_program = program;
  m_locTexture = m_gl->GetUniformLocation(program, "uyvy");
  m_locPicture = m_gl->GetUniformLocation(program, "picture");
  m_locPlace = m_gl->GetUniformLocation(program, "place");

  GLuint texture = 0;
  glGenTextures(1, &texture);
  m_texture = texture;
  glBindTexture(GL_TEXTURE_2D, texture);
  // texelFetch ignores filtering, but a texture whose filter wants mipmaps is incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  // No picture that Draw accepts has size 0, so the first Draw allocates the texture's storage.
  m_textureWidth = m_textureHeight = 0;
  if (int e = TakeGLError()) {
    m_error = "GL error " + std::to_string(e) + " while preparing the video texture";
    Release();
    return false;
  }
  return true;
}

// Names are zeroed either way, so a second Release does nothing and IsReady turns false. m_gl
// stays, and Init reloads its pointers.
void CGLVideoDrawer::Release(bool deleteNames) {
  if (m_program && deleteNames) m_gl->DeleteProgram(m_program);
  if (m_texture && deleteNames) {
    GLuint t = m_texture;
    glDeleteTextures(1, &t);
  }
  m_program = 0;
  m_texture = 0;
  m_textureWidth = m_textureHeight = 0;
}

int CGLVideoDrawer::Draw(const SVideoPicture& picture) {
  const uint8_t* uyvy = picture.data;
  const int texelsPerRow = picture.texelsPerRow, width = picture.width, height = picture.height;
  const SGLRect& place = picture.place;
  const SGLRect& clip = picture.clip;
  // An unready drawer or an empty picture, place or clip counts as nothing to do: the answer is 0
  // and no GL state is touched.
  if (!m_program || !uyvy || texelsPerRow <= 0 || width <= 0 || height <= 0 || place.width <= 0 ||
      place.height <= 0 || clip.width <= 0 || clip.height <= 0)
    return 0;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glScissor(clip.x, clip.y, clip.width, clip.height);
  glViewport(place.x, place.y, place.width, place.height);

  m_gl->ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The texture has the size of the rows, padding included: 720 pixels in rows of 1472 bytes make
  // 368 texels, of which 360 carry picture. A change of width alone keeps the texture, since the
  // width reaches the shader as a uniform.
  if (texelsPerRow != m_textureWidth || height != m_textureHeight) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texelsPerRow, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, uyvy);
    m_textureWidth = texelsPerRow;
    m_textureHeight = height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texelsPerRow, height, GL_RGBA, GL_UNSIGNED_BYTE, uyvy);
  }

  m_gl->UseProgram(m_program);
  m_gl->Uniform1i(m_locTexture, 0);
  m_gl->Uniform2f(m_locPicture, static_cast<float>(width), static_cast<float>(height));
  // The shader needs the place because gl_FragCoord counts from the window's corner. With place x
  // 100, width 640 and a picture 320 wide, the first fragment at 100.5 gives 0.5 * 320 / 640 - 0.5
  // = -0.25; both neighbours clamp to pixel 0, so the edge does not blend with anything outside.
  // At 1:1 the result is 0 with no fraction, the pixel itself.
  m_gl->Uniform4f(m_locPlace, static_cast<float>(place.x), static_cast<float>(place.y),
                  static_cast<float>(place.width), static_cast<float>(place.height));
  glBegin(GL_QUADS);
  glVertex2f(-1.0f, 1.0f);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(1.0f, -1.0f);
  glVertex2f(-1.0f, -1.0f);
  glEnd();

  // Fixed-function drawing that follows in this context would otherwise run through this program.
  m_gl->UseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_SCISSOR_TEST);
  return TakeGLError();
}
