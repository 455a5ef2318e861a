/*
 * Builds the main window's controls through the toolkit, wires their events to the conversion
 * actions and lays them out with a constraint solver. Every handler holds a raw pointer to the
 * MainWindow. The first panel size event builds the solver. Each size event suggests the panel's
 * client size and the controls' current rectangles, re-solves, and writes the rounded rectangles
 * back. openPaths queues the command line's paths as a drop.
 */
#include "app/mainwindow.h"

#include <cmath>
#include <utility>

#include "app/helppage.h"
#include "textformats/errors.h"

#include "app/tabulon_icon.xpm"

namespace tabulon {

namespace {

constexpr FontSpec kInstructionFont{12.0, 400, false};
constexpr FontSpec kButtonFont{9.5, 400, false};
constexpr FontSpec kLinkHoverFont{9.5, 700, true};
constexpr int32_t kInstructionMargin = 15;

constexpr double kPanelStrength = 1001000999.0;  // just below requiredStrength
// These edits are weaker than the size edits. Where the constraints force a change, moving a
// control therefore costs the solver less than resizing it.
constexpr double kPositionStrength = 0.01;
constexpr double kSizeStrength = 0.1;
constexpr double kEdgeGap = 15.0;
constexpr double kControlGap = 10.0;

// Every link shares the same hover font; only the normal font and the alignment differ between
// links.
LinkStyle linkStyle(const FontSpec& normal, LinkAlign align) {
  LinkStyle style;
  style.normalFont = normal;
  style.hoverFont = kLinkHoverFont;
  style.align = align;
  return style;
}

// ---- layout ------------------------------------------------------------------

LayoutBox newBox(Control* control) {
  return LayoutBox{control, newVariable(), newVariable(), newVariable(), newVariable()};
}

Expression left(const LayoutBox& b) { return Expression(b.mLeft); }
Expression top(const LayoutBox& b) { return Expression(b.mTop); }
// The right and bottom edges are derived as left plus width and top plus height, so they need no
// variables of their own.
Expression right(const LayoutBox& b) { return Expression(b.mLeft, 1.0, b.mWidth, 1.0); }
Expression bottom(const LayoutBox& b) { return Expression(b.mTop, 1.0, b.mHeight, 1.0); }

void addEditVariableOnce(Solver& solver, const VariablePtr& variable, double strength) {
  if (!hasEditVariable(solver, variable)) addEditVariable(solver, variable, strength);
}

// Adds the control to the layout; its position and size become weak edit
// variables, so the constraints win and the current size is kept where they
// leave freedom.
const LayoutBox& registerControl(WindowLayout& layout, Control& control) {
  LayoutBox box = newBox(&control);
  addEditVariableOnce(layout.solver, box.mLeft, kPositionStrength);
  addEditVariableOnce(layout.solver, box.mTop, kPositionStrength);
  addEditVariableOnce(layout.solver, box.mWidth, kSizeStrength);
  addEditVariableOnce(layout.solver, box.mHeight, kSizeStrength);
  layout.controls.push_back(std::move(box));
  return layout.controls.back();
}

// lhs == rhs, required.
void require(WindowLayout& layout, const Expression& lhs, const Expression& rhs) {
  addConstraint(layout.solver, newConstraint(lhs - rhs, OP_EQ));
}

void buildLayout(MainWindow& w) {
  WindowLayout& layout = w.layout;
  layout.builtFor = w.panel;
  layout.solver = newSolver();
  layout.controls.clear();
  // Five controls are registered below. With this room reserved, push_back never reallocates, so
  // the references that registerControl returns stay valid. Registering a sixth control would need
  // this number raised.
  layout.controls.reserve(5);  // boxes are referenced while registering
  layout.panel = newBox(nullptr);
  const LayoutBox& panel = layout.panel;
  // layoutMainWindow suggests these from the client size. At near-required strength they hold
  // against every weak control edit.
  for (const VariablePtr& v : {panel.mLeft, panel.mTop, panel.mWidth, panel.mHeight}) {
    addEditVariable(layout.solver, v, kPanelStrength);
  }

  // The instruction text spans the panel's full width from its top edge. Its bottom edge is where
  // the bottom row begins.
  const LayoutBox& text = registerControl(layout, *w.instructions);
  require(layout, left(text), left(panel));
  require(layout, right(text), right(panel));
  require(layout, top(text), top(panel));

  const LayoutBox& home = registerControl(layout, *w.homeLink);
  // The bottom row runs home, folder, file, contact, each 10 pixels after the one before and 15
  // from either side. For a client width of 400, the four widths sum to 400 - 2*15 - 3*10 = 340.
  require(layout, left(home), left(panel) + kEdgeGap);
  require(layout, top(home), bottom(text));
  // Each row control reaches the panel's bottom edge, so the text's height plus the row's height
  // equals the panel's height.
  require(layout, bottom(home), bottom(panel));

  const LayoutBox& folder = registerControl(layout, *w.selectFolder);
  require(layout, left(folder), right(home) + kControlGap);
  require(layout, top(folder), bottom(text));
  require(layout, bottom(folder), bottom(panel));

  const LayoutBox& file = registerControl(layout, *w.selectFile);
  require(layout, left(file), right(folder) + kControlGap);
  require(layout, top(file), bottom(text));
  require(layout, bottom(file), bottom(panel));

  const LayoutBox& contact = registerControl(layout, *w.contactLink);
  require(layout, left(contact), right(file) + kControlGap);
  require(layout, right(contact), right(panel) - kEdgeGap);
  require(layout, top(contact), bottom(text));
  require(layout, bottom(contact), bottom(panel));
}

// Whole pixels, halves away from zero.
int32_t pixels(const VariablePtr& v) { return static_cast<int32_t>(std::lround(v->value)); }

}  // namespace

const char kPlainInstructions[] =
    "  1. Drag and drop a folder or file here, or click the **Select Folder** or "
    "**Select File** button\n"
    "\n"
    "  2. The output will be saved starting with **zz_**\n"
    "\n"
    "  3. Help: Visit Home, below\n";

// This is a function-local static, built on the first call. The help pages are therefore looked
// for once per process, and a page installed later is only found at the next start.
const WindowTexts& windowTexts() {
  // The links open the help page installed with the program: the whole page,
  // and its section on reporting a problem.
  static const WindowTexts texts{
      "Tabulon",
      "Visit Home",
      helpFileUrl(kHelpPageFile),
      "Contact Author",
      helpFileUrl(kReportingPageFile),
      {
          {"  1. Drag and drop a folder or file here, or click the ", false},
          {"Select Folder", true},
          {" or ", false},
          {"Select File", true},
          {" button.\n\n", false},
          {"  2. Each sheet becomes a text file in a new folder beside it whose name starts "
           "with ",
           false},
          {"zz_", true},
          {".\n\n", false},
          {"  3. Help: ", false},
          {"Visit Home", true},
          {", below.\n", false},
      },
  };
  return texts;
}

std::unique_ptr<MainWindow> buildMainWindow(Toolkit& toolkit, Conversions conversions,
                                            std::function<std::tm()> clock) {
  const WindowTexts& texts = windowTexts();
  auto w = std::make_unique<MainWindow>();
  w->frame = &toolkit.createFrame(texts.title, kMainWindowSize);
  // An icon failure throws before any panel or control exists; runGui reports it in an error box.
  if (!w->frame->setIcon(kTabulonIconXpm)) throw Error("wIconError", "wIcon creation failed");
  w->panel = &toolkit.createPanel(*w->frame);
  w->instructions =
      &toolkit.createTextBox(*w->panel, kPlainInstructions, kInstructionFont, kInstructionMargin);
  w->selectFolder = &toolkit.createButton(*w->panel, "Select Folder", kButtonFont);
  w->selectFile = &toolkit.createButton(*w->panel, "Select File", kButtonFont);
  w->homeLink = &toolkit.createHyperlink(*w->panel, texts.homeCaption, texts.homeTarget,
                                         linkStyle({10.5, 400, false}, LinkAlign::centre));
  w->contactLink = &toolkit.createHyperlink(*w->panel, texts.contactCaption, texts.contactTarget,
                                            linkStyle({9.5, 400, false}, LinkAlign::right));

  w->actions.toolkit = &toolkit;
  w->actions.frame = w->frame;
  w->actions.conversions = std::move(conversions);
  w->actions.clock = std::move(clock);

  // Each handler captures this raw pointer, not the unique_ptr. The returned MainWindow must
  // therefore outlive the toolkit's controls, which is why runGui declares it before the toolkit.
  MainWindow* window = w.get();
  w->panel->onSize([window] { layoutMainWindow(*window); });
  w->instructions->onDragEnter([window] { return onDragEnter(window->actions); });
  w->instructions->onDrop([window](const DropData& data) { onDrop(window->actions, data); });
  w->selectFolder->onClick([window] { onSelectFolder(window->actions); });
  w->selectFile->onClick([window] { onSelectFile(window->actions); });

  w->frame->setTitle(texts.title);
  w->homeLink->setCaption(texts.homeCaption);
  w->homeLink->setTarget(texts.homeTarget);
  w->contactLink->setCaption(texts.contactCaption);
  w->contactLink->setTarget(texts.contactTarget);
  w->instructions->setRichText(texts.instructions);
  w->frame->setStatusText(kVersionStatus);
  return w;
}

void layoutMainWindow(MainWindow& w) {
  WindowLayout& layout = w.layout;
  // builtFor starts null, so the first call builds the solver; a different panel gets a new solver
  // built from scratch.
  if (layout.builtFor != w.panel) buildLayout(w);

  Size client = w.panel->clientSize();
  suggestValue(layout.solver, layout.panel.mLeft, 0);
  suggestValue(layout.solver, layout.panel.mTop, 0);
  suggestValue(layout.solver, layout.panel.mWidth, client.width);
  suggestValue(layout.solver, layout.panel.mHeight, client.height);
  // Feeding back the current rectangles lets the weak edits keep each control's place and size
  // wherever the constraints leave freedom.
  for (const LayoutBox& box : layout.controls) {
    Rect r = box.control->rect();
    suggestValue(layout.solver, box.mLeft, r.left);
    suggestValue(layout.solver, box.mTop, r.top);
    suggestValue(layout.solver, box.mWidth, r.width);
    suggestValue(layout.solver, box.mHeight, r.height);
  }
  // The solved values are fractional; pixels rounds halves away from zero, so 12.5 becomes 13.
  updateVariables(layout.solver);
  for (const LayoutBox& box : layout.controls) {
    box.control->setRect(
        Rect{pixels(box.mLeft), pixels(box.mTop), pixels(box.mWidth), pixels(box.mHeight)});
  }
}

void placeMainWindow(Toolkit& toolkit, Frame& frame) {
  Size screen = toolkit.screenSize();
  Size outer = frame.outerSize();
  // Worked example: a 1920x1080 screen and a 431x400 frame give x = 1389 and y = 580, both over
  // 100, so the frame moves there. On a 600x500 screen x = 69, so the frame is centred instead.
  int32_t x = screen.width - outer.width - 100;
  int32_t y = screen.height - outer.height - 100;
  if (x > 100 && y > 100) {
    frame.move(x, y);
  } else {
    frame.centre();
  }
}

void openPaths(MainWindow& w, std::vector<std::string> paths) {
  if (paths.empty()) return;
  MainWindow* window = &w;
  // callSoon defers the drop until the event loop runs. The paths are moved into the closure,
  // which keeps only the window pointer besides them.
  w.actions.toolkit->callSoon(*w.frame, [window, paths = std::move(paths)] {
    onDrop(window->actions, DropData{true, paths});
  });
}

}  // namespace tabulon
