/*
 * Turns one image-edit request into the titled prompts that are sent for it. The texts live in
 * function-local statics handed out by reference, so later calls share the same strings.
 * requests() combines them with the caller's prompt, and display() undoes the one addition it
 * makes to a preset, the keep sentence.
 */
#include "ai/AIPresets.h"

#include "core/Localization.h"

#include <algorithm>

namespace vistrel::AIPresets {

const QString &keep()
{
    static const QString text = L(QStringLiteral(
        "截图里的所有文字、数字和界面内容必须原样保留，一个字都不能改、不能增删、不能模糊变形。"));
    return text;
}

const QList<Preset> &items()
{
    static const QList<Preset> table{
        {L(QStringLiteral("精美背景")),
         L(QStringLiteral("放在柔和高级的渐变背景上，截图加圆角和柔和阴影，四周留出均匀边距，"
                          "适合发朋友圈、公众号、小红书。"))},
        {L(QStringLiteral("做成封面")),
         L(QStringLiteral("以截图为主体做一张吸引眼球的自媒体封面：醒目的背景、适度的装饰，"
                          "截图放大作为画面焦点，风格现代有质感。"))},
        {L(QStringLiteral("更清晰")),
         L(QStringLiteral("处理得更清晰锐利、色彩更干净通透，去掉噪点、模糊和压缩痕迹，"
                          "布局保持不变。"))},
        {L(QStringLiteral("设备展示")),
         L(QStringLiteral("放进一台精致的笔记本电脑或手机屏幕里（按截图比例选设备），"
                          "做成产品展示图，背景简洁有氛围感。"))},
    };
    return table;
}

const QString &room()
{
    static const QString text =
        L(QStringLiteral("保留原照片的户型、门窗位置、房间比例和拍摄视角，将毛坯房改成写实的"
                         "装修效果照片。不要加文字、水印或拼图。"));
    return text;
}

const QStringList &roomStyles()
{
    static const QStringList styles{L(QStringLiteral("现代简约")), L(QStringLiteral("原木自然")),
                                    L(QStringLiteral("奶油风")), L(QStringLiteral("轻法式"))};
    return styles;
}

QString display(const QString &prompt)
{
    QString text = prompt;
    // Removes each exact occurrence, wherever it stands, so a preset prompt with keep() appended
    // comes back as the bare preset.
    text.remove(keep(), Qt::CaseSensitive);
    return text.trimmed();
}

QList<Request> requests(const QString &prompt, int count, bool roomMode)
{
    QList<Request> list;
    if (count <= 0)
        return list;

    if (roomMode) {
        // The styles are taken in list order and never repeated: a count of 2 gives the first two,
        // a count of 6 gives four requests.
        const int n = std::min<int>(count, int(roomStyles().size()));
        for (int i = 0; i < n; ++i) {
            const QString &style = roomStyles()[i];
            list.append({style, LF(QStringLiteral("%@ 装修风格：%@。只输出一张完整照片。"),
                                   {prompt, style})});
        }
        return list;
    }

    // The match is exact. A preset prompt with even one character edited counts as the user's own
    // text and gets no keep sentence.
    const bool isPreset = std::any_of(items().begin(), items().end(), [&](const Preset &preset) {
        return preset.prompt == prompt;
    });
    const QString base = isPreset ? prompt + keep() : prompt;
    // Numbering starts at 1 because the number appears in both title and prompt. A count of 3
    // gives variants 1 to 3, while a count of 1 sends base unchanged.
    for (int i = 1; i <= count; ++i) {
        const QString number = QString::number(i);
        // The variant wording reaches the service only, so it stays as written in every
        // interface language.
        const QString text = count == 1
                                 ? base
                                 : base + QStringLiteral(" 这是第 ") + number +
                                       QStringLiteral(" 个独立方案，请做有区分度的风格或细节变化，"
                                                      "只输出一张完整图片，不要拼图。");
        list.append({LF(QStringLiteral("方案 %@"), {number}), text});
    }
    return list;
}

} // namespace vistrel::AIPresets
