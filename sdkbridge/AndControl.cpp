// Placeholder bodies: every operation does nothing yet.
#include "sdkbridge/AndControl.h"

#include <utility>

namespace Platform::And {

AndControl::AndControl(std::string gbName, std::string cbName)
    : GBName(std::move(gbName)), CBName(std::move(cbName)), newStatusBarValue(2048) {}

AndControl::~AndControl() = default;

void AndControl::GetDeviceBrandByAnd() {}
void AndControl::GetCutLauguageByAnd() {}
void AndControl::GetCutDeviceByAnd(const std::string& /*str*/) {}
void AndControl::InitSDKByAnd() {}
void AndControl::LoginSDKByAnd() {}
void AndControl::LogoutSDKByAnd() {}
void AndControl::ExitSDKByAnd() {}
void AndControl::RealNameAuthSDKByAnd() {}
void AndControl::SetUserExtDataByAnd(const std::string& /*str*/) {}
void AndControl::ShopingByAnd(const std::string& /*str*/) {}
void AndControl::ReStartAppByAnd() {}
void AndControl::WVLoadURLLotteryByAnd(const std::string& /*str*/) {}
void AndControl::WVLoadURLCenterByAnd(const std::string& /*str*/) {}
void AndControl::WVLoadURLHomePageByAnd(const std::string& /*str*/) {}
void AndControl::StartGetPermissionCalendarAndTips() {}
void AndControl::StartGetPermissionCalendar() {}
void AndControl::DeleteCalendarEvent(const std::string& /*str*/) {}
void AndControl::DeleteCalendarEventByTitle(const std::string& /*title*/) {}
void AndControl::AddCalendarEventByAnd(const std::string& /*str*/) {}
void AndControl::InstallApkByAnd(const std::string& /*str*/) {}
void AndControl::IsAppInstalledByAnd(const std::string& /*str*/) {}
void AndControl::StartAnotherAppByAnd(const std::string& /*str*/) {}
void AndControl::SetShowStatusBar() {}
void AndControl::StartGetPermission() {}
void AndControl::StartRequestPermission() {}
void AndControl::OpenToNotificationSetting() {}
void AndControl::GetIsNotifyEnabled() {}
void AndControl::GetTTChannel() {}
void AndControl::CopyTextToClipboard(const std::string& /*str*/) {}
void AndControl::SaveImageToGallery(const std::string& /*str*/) {}
void AndControl::RefreshImageToGallery(const std::string& /*str*/) {}
void AndControl::wxInit(const std::string& /*appId*/) {}
void AndControl::wxSendText(const std::string& /*msg*/) {}
void AndControl::wxSendUrl(const std::string& /*msg*/) {}
void AndControl::wxSendImg(const std::string& /*msg*/) {}
void AndControl::ShareSdk(const std::string& /*msg*/) {}
void AndControl::setStatusBarValue() {}
void AndControl::setStatusBarValueInThread() const {}

const Engine::JavaObject& AndControl::AndJavaObj() { return andJavaObj; }

}  // namespace Platform::And
