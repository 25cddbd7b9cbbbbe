/*
 * Names a colour by measuring its distance to every row of a fixed table and taking the closest.
 * nearestIndex() does the search, key() reads the Chinese text of that row, and name() passes the
 * text through L() for display. The table is built on first use and shared by all later calls.
 */
#include "core/ColorNames.h"

#include "core/Localization.h"

#include <QtGlobal>

#include <array>

namespace vistrel {

using namespace Qt::StringLiterals;

std::span<const ColorNames::Entry> ColorNames::table()
{
    // The returned span points into this static array, so it stays valid after the call. The size
    // must match the rows: with fewer rows than 36 the rest would be entries with an empty key
    // that still compete as black.
    static const std::array<Entry, 36> entries = {{
        {u"黑色"_s, 0, 0, 0},        {u"深灰"_s, 64, 64, 64},      {u"灰色"_s, 128, 128, 128},
        {u"银灰"_s, 192, 192, 192},  {u"浅灰"_s, 224, 224, 224},   {u"白色"_s, 255, 255, 255},
        {u"红色"_s, 230, 30, 30},    {u"深红"_s, 139, 0, 0},       {u"粉红"_s, 255, 182, 193},
        {u"玫红"_s, 255, 0, 127},    {u"珊瑚红"_s, 255, 127, 80},  {u"橙色"_s, 255, 140, 0},
        {u"橘黄"_s, 255, 165, 0},    {u"金色"_s, 255, 215, 0},     {u"黄色"_s, 255, 235, 0},
        {u"米黄"_s, 245, 222, 179},  {u"卡其"_s, 195, 176, 145},   {u"棕色"_s, 139, 69, 19},
        {u"咖啡"_s, 111, 78, 55},    {u"橄榄绿"_s, 128, 128, 0},   {u"黄绿"_s, 154, 205, 50},
        {u"绿色"_s, 40, 180, 60},    {u"深绿"_s, 0, 100, 0},       {u"薄荷绿"_s, 152, 255, 152},
        {u"青色"_s, 0, 200, 200},    {u"蓝绿"_s, 0, 128, 128},     {u"天蓝"_s, 135, 206, 235},
        {u"浅蓝"_s, 173, 216, 230},  {u"蓝色"_s, 30, 100, 255},    {u"宝蓝"_s, 65, 105, 225},
        {u"深蓝"_s, 0, 0, 139},      {u"藏青"_s, 0, 0, 80},        {u"紫色"_s, 128, 0, 128},
        {u"紫罗兰"_s, 138, 43, 226}, {u"薰衣草"_s, 230, 230, 250}, {u"洋红"_s, 255, 0, 255},
    }};
    return entries;
}

int ColorNames::nearestIndex(int red, int green, int blue)
{
    // With components in 0…255 the distance is at most 9 · 255² = 585225, well within an int.
    red = qBound(0, red, 255);
    green = qBound(0, green, 255);
    blue = qBound(0, blue, 255);
    const auto rows = table();
    int best = 0;
    int bestDistance = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int dr = red - rows[i].red;
        const int dg = green - rows[i].green;
        const int db = blue - rows[i].blue;
        // The squared distance orders rows as its root would, so no root is taken. For (255, 100,
        // 0), the row 255, 140, 0 scores 4 · 40² = 6400 and the row 255, 165, 0 scores 4 · 65² =
        // 16900, so the first is nearer.
        const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
        // Strictly smaller only: among equal distances the earlier row wins.
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QString ColorNames::key(int red, int green, int blue)
{
    return table()[nearestIndex(red, green, blue)].key;
}

QString ColorNames::name(int red, int green, int blue)
{
    return L(key(red, green, blue));
}

} // namespace vistrel
