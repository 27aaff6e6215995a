#include "driver/core/profile/known_applications.h"

#include "driver/core/profile/wildcard.h"

namespace yub {
namespace {

using enum ProfileKey;

constexpr std::u16string_view kWindowManagerPaths[] = {u"*\\dwm.exe"};
constexpr std::u16string_view kScreensaverPaths[] = {u"*\\*.scr"};
constexpr std::u16string_view kInternetExplorerPaths[] = {u"*\\iexplore.exe", u"*\\iepreview.exe"};
constexpr std::u16string_view kFirefoxPaths[] = {u"*\\firefox.exe"};
constexpr std::u16string_view kOperaPaths[] = {u"*\\opera.exe"};
constexpr std::u16string_view kExplorerPaths[] = {u"*\\explorer.exe"};

constexpr ProfileProperty kWindowManagerProperties[] = {
    {Revision, 9},           {DeclinePrimaryState, 1}, {PrimaryFirstPowerFlag, 0}, {PrimarySecondPowerFlag, 0},
    {ThreadedLevel, 0},      {AsyncCompile, 0},        {PresentFilter, 0},         {Reserved149, 1},
    {MetadataStateWrite, 0},
};
constexpr ProfileProperty kScreensaverProperties[] = {{Revision, 2}};
constexpr ProfileProperty kDesktopProgramProperties[] = {{Revision, 1}, {PresentFilter, 0}};
constexpr ProfileProperty kEditorProperties[] = {{Revision, 3}, {DynamicBuffersInLocalMemory, 1}, {ReleaseCache, 1}};

constexpr KnownApplication kApplications[] = {
    {ApplicationId::DesktopWindowManager, u"DWM", kWindowManagerPaths, kWindowManagerProperties},
    {ApplicationId::Screensaver, u"Screensaver", kScreensaverPaths, kScreensaverProperties},
    {ApplicationId::InternetExplorer, u"InternetExplorer", kInternetExplorerPaths},
    {ApplicationId::Firefox, u"Firefox", kFirefoxPaths, kDesktopProgramProperties},
    {ApplicationId::Opera, u"Opera", kOperaPaths, kDesktopProgramProperties},
    {ApplicationId::Explorer, u"Explorer", kExplorerPaths, kDesktopProgramProperties},
};

}  // namespace

const KnownApplication* RecogniseApplication(std::u16string_view executablePath) {
    for (const KnownApplication& application : kApplications) {
        for (std::u16string_view pattern : application.paths) {
            if (MatchesWildcard(pattern, executablePath)) {
                return &application;
            }
        }
    }
    return nullptr;
}

std::span<const ProfileProperty> EditorProperties() {
    return kEditorProperties;
}

}  // namespace yub
