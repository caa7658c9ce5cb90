/*
 * Gathers the templates of all windows, through their accessors, into one list of pointers, so
 * that code needing a measure common to them can walk them together.
 */
#include "res/dialog_templates.h"

#include <array>

#include "res/main_dialog_template.h"
#include "res/page_templates.h"
#include "res/small_window_templates.h"

namespace veldor::frontend::res {

std::span<const DialogTemplate* const> ProgramTemplates() {
  // Static because the returned span only views the array; with a plain local it would dangle
  // after the return.
  static const std::array kTemplates = {
      &MainDialogTemplate(),    &ProgramPageTemplate(),   &EraseVerifyPageTemplate(),
      &ReadOutPageTemplate(),   &CommandWindowTemplate(), &AboutDialogTemplate(),
      &StatusWindowTemplate(),
  };
  return kTemplates;
}

}  // namespace veldor::frontend::res
