#pragma once
// The three small windows beside the main window, and the answers of the modal ones.

#include "ui/ModalResult.h"
#include "ui/TAboutDlg.h"
#include "ui/TExitWarningDlg.h"
#include "ui/TFormTooHighCpuTemp.h"
