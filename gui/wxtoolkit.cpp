/*
 * Implements the toolkit interface on wxWidgets. createWxToolkit starts the library and the
 * application object, then WxToolkit makes windows with new and leaves their deletion to
 * wxWidgets' parent-owns-child rule. User handlers from a panel resize or from callSoon go through
 * dispatch and so through dispatchHandler, which shows escaping errors in the error box. The
 * toolkit remembers the first frame and text box it makes for the test script, and its destructor
 * drops the script before shutting wxWidgets down. The conversion helpers keep every text UTF-8 on
 * the application side.
 */
#include "gui/wxtoolkit.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/evtloop.h>

#include <algorithm>

#include "gui/dispatch.h"
#include "gui/wxwindows.h"

namespace tabulon {

namespace {

// Our start-up runs no command-line parsing of its own here: the command line
// belongs to the program's entry, which only starts the window without a path.
class WxApp final : public wxApp {
 public:
  // Returning true lets CallOnInit in createWxToolkit succeed without creating a window; the
  // application makes its frame through the toolkit afterwards.
  bool OnInit() override { return true; }
};

// The cross-cast works because WxFrame is both a wxWindow and a Frame; a null pointer or a frame
// of another class gives null, which the dialogs take as having no parent.
wxWindow* asWindow(Frame* frame) { return dynamic_cast<wxWindow*>(frame); }

// Casts an interface reference to the wx class behind it; a reference dynamic_cast throws
// std::bad_cast when the object is of another class.
template <typename T, typename From>
T& as(From& object) {
  return dynamic_cast<T&>(object);
}

}  // namespace

wxString toWx(const std::string& utf8) { return wxString::FromUTF8(utf8); }

std::string fromWx(const wxString& text) { return text.utf8_string(); }

wxFont makeFont(const FontSpec& spec) {
  // The weight goes through unchanged on the 100..900 scale, and fractional points are kept.
  return wxFont(wxFontInfo(spec.points).Weight(spec.weight).Underlined(spec.underline));
}

Rect toRect(const wxRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

void placeWindow(wxWindow& window, const Rect& r) {
  // wxSIZE_ALLOW_MINUS_ONE makes -1 a real coordinate instead of "keep the current value", so a
  // control placed at left -1 does move there; negative sizes are clamped to 0 first.
  window.SetSize(r.left, r.top, std::max(0, r.width), std::max(0, r.height),
                 wxSIZE_ALLOW_MINUS_ONE);
}

// ---- frame -------------------------------------------------------------------

WxFrame::WxFrame(WxToolkit& toolkit, const std::string& title, Size outerSize)
    : wxFrame(nullptr, wxID_ANY, toWx(title), wxDefaultPosition,
              wxSize(outerSize.width, outerSize.height),
              wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                  wxCLOSE_BOX | wxCLIP_CHILDREN),
      toolkit_(toolkit) {
  SetDoubleBuffered(true);
  // One field only: setStatusText and statusText both address field 0.
  CreateStatusBar(1);
}

void WxFrame::setTitle(const std::string& title) { SetTitle(toWx(title)); }

std::string WxFrame::title() const { return fromWx(GetTitle()); }

bool WxFrame::setIcon(const char* const* xpm) {
  wxBitmap bitmap(xpm);
  // Either conversion can fail on bad XPM rows; both are checked, so on failure the frame keeps
  // its current icon.
  if (!bitmap.IsOk()) return false;
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  if (!icon.IsOk()) return false;
  SetIcon(icon);
  return true;
}

Size WxFrame::outerSize() const {
  wxSize s = GetSize();
  return Size{s.x, s.y};
}

void WxFrame::move(int32_t x, int32_t y) { Move(x, y); }

void WxFrame::centre() { Centre(wxBOTH); }

void WxFrame::show() { Show(true); }

void WxFrame::setStatusText(const std::string& text) { SetStatusText(toWx(text), 0); }

std::string WxFrame::statusText() const {
  const wxStatusBar* bar = GetStatusBar();
  // Gives an empty text when the frame has no status bar.
  return bar != nullptr ? fromWx(bar->GetStatusText(0)) : std::string();
}

void WxFrame::repaintNow() {
  if (wxStatusBar* bar = GetStatusBar()) {
    // Refresh marks the bar as needing paint and Update paints it at once, before the yield below.
    bar->Refresh();
    bar->Update();
  }
  // Paint and layout only: clicks and drops wait until the running handler
  // is done, so a batch cannot be started twice.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
}

// ---- panel -------------------------------------------------------------------

WxPanel::WxPanel(WxFrame& frame) : wxPanel(&frame, wxID_ANY), frame_(frame) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    // Skip lets wxWidgets' own size processing run as well; the handler goes through dispatch so
    // an error it throws reaches the error box instead of the event loop.
    event.Skip();
    if (sizeHandler_) frame_.toolkit().dispatch(frame_, sizeHandler_);
  });
}

Rect WxPanel::rect() const { return toRect(GetRect()); }

void WxPanel::setRect(const Rect& r) { placeWindow(*this, r); }

void WxPanel::setFont(const FontSpec& font) { SetFont(makeFont(font)); }

Size WxPanel::clientSize() const {
  wxSize s = GetClientSize();
  return Size{s.x, s.y};
}

void WxPanel::onSize(std::function<void()> handler) { sizeHandler_ = std::move(handler); }

// ---- toolkit -----------------------------------------------------------------

WxToolkit::WxToolkit() = default;

WxToolkit::~WxToolkit() {
  // The script runner goes first, stopping its timer while wxWidgets is still running; then the
  // application's exit hook runs and the library is cleaned up.
  script_.reset();
  if (wxTheApp != nullptr) wxTheApp->OnExit();
  wxEntryCleanup();
}

Frame& WxToolkit::createFrame(const std::string& title, Size outerSize) {
  // Made with new and not deleted here: wxWidgets deletes a frame when it is closed, and its child
  // windows with it.
  auto* frame = new WxFrame(*this, title, outerSize);
  // Only the first frame is remembered, for the test script's commands.
  if (firstFrame_ == nullptr) firstFrame_ = frame;
  return *frame;
}

Panel& WxToolkit::createPanel(Frame& frame) { return *new WxPanel(as<WxFrame>(frame)); }

TextBox& WxToolkit::createTextBox(Panel& parent, const std::string& text, const FontSpec& font,
                                  int32_t sideMargin) {
  auto* box = new WxTextBox(as<WxPanel>(parent), text, font, sideMargin);
  if (firstTextBox_ == nullptr) firstTextBox_ = box;
  return *box;
}

Button& WxToolkit::createButton(Panel& parent, const std::string& label, const FontSpec& font) {
  return *new WxButton(as<WxPanel>(parent), label, font);
}

Hyperlink& WxToolkit::createHyperlink(Panel& parent, const std::string& caption,
                                      const std::string& target, const LinkStyle& style) {
  return *new WxLink(as<WxPanel>(parent), caption, target, style);
}

Size WxToolkit::screenSize() const {
  wxSize s = wxGetDisplaySize();
  return Size{s.x, s.y};
}

std::optional<std::string> WxToolkit::chooseFolder(Frame& owner, const std::string& message) {
  wxDirDialog dialog(asWindow(&owner), toWx(message), wxEmptyString, wxDD_DEFAULT_STYLE);
  // Any way of closing other than OK gives nullopt; the dialog starts with no preset folder.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return fromWx(dialog.GetPath());
}

std::optional<std::vector<std::string>> WxToolkit::chooseFile(Frame& owner,
                                                              const std::string& message,
                                                              const std::string& filter) {
  // "*.*" asks for every file; desktops where the pattern needs a dot get
  // their own every-file pattern.
  wxString wildcard = filter == "*.*" ? wxString(wxFileSelectorDefaultWildcardStr) : toWx(filter);
  wxFileDialog dialog(asWindow(&owner), toWx(message), wxEmptyString, wxEmptyString, wildcard,
                      wxFD_OPEN);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  wxArrayString paths;
  // The returned paths are copied in their order into UTF-8 strings.
  dialog.GetPaths(paths);
  std::vector<std::string> result;
  for (const wxString& path : paths) result.push_back(fromWx(path));
  return result;
}

void WxToolkit::showErrorBox(Frame* owner, const std::string& caption, const std::string& text) {
  // A null owner gives a box with no parent window.
  wxMessageDialog box(asWindow(owner), toWx(text), toWx(caption), wxOK | wxICON_ERROR);
  box.ShowModal();
}

void WxToolkit::callSoon(Frame& owner, std::function<void()> task) {
  WxFrame* frame = &as<WxFrame>(owner);
  // The frame is captured by pointer and the task by move; when the queued call runs, dispatch
  // treats it like an event handler of that frame, so errors are shown in the error box.
  wxTheApp->CallAfter([this, frame, task = std::move(task)] { dispatch(*frame, task); });
}

// OnRun runs the main loop of the application started in createWxToolkit.
void WxToolkit::runEventLoop() { wxTheApp->OnRun(); }

void WxToolkit::dispatch(WxFrame& frame, const std::function<void()>& handler) {
  dispatchHandler(*this, &frame, handler);
}

std::unique_ptr<Toolkit> createWxToolkit(int& argc, char** argv) {
  // Returns null before wxWidgets is touched, so a session without a display never tries to open
  // one.
  if (!displayAvailable()) return nullptr;
  wxApp::SetInstance(new WxApp);
  // On failure wxEntryStart has already deleted the application object.
  if (!wxEntryStart(argc, argv)) return nullptr;
  // When OnInit fails, the library started by wxEntryStart is shut down before returning null.
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return nullptr;
  }
  return std::make_unique<WxToolkit>();
}

}  // namespace tabulon
