/*
 * Defines the interface's virtual destructor, so deleting any prompter through a UiPrompter
 * pointer runs its own destructor.
 */
#include "uiprompter.hpp"

UiPrompter::~UiPrompter() = default;
