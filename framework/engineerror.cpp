/*
 * Raises the halt flag before the modal box blocks the caller.
 */
#include "framework/engineerror.h"

#include "framework/framework.h"
#include "platform/win32/debugout.h"

void ReportEngineError(const char* text)
{
    Framework().halt = true;
    MessageBoxA(nullptr, text, kFrameworkErrorCaption, MB_ICONERROR);
}
