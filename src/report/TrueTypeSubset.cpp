/*
 * Reads a TrueType font's tables through a lookup function and writes a smaller font program with
 * the outlines of the glyphs asked for. Construction loads and checks the main tables once;
 * metrics, glyph ranges and subsets then come from these kept copies. subset() widens the wanted
 * set by the components of composite glyphs, builds new glyf, loca and hmtx tables, and patches
 * copies of head, hhea and maxp to agree with them. The overall checksum comes last, since it
 * covers the assembled file.
 */
#include "TrueTypeSubset_p.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace korva::report::detail {

namespace {

// Table fields are big-endian. A read not wholly inside the data gives 0, so a truncated table
// yields zeros instead of a read past its end.
quint16 u16(const QByteArray& data, qsizetype at) {
    if (at < 0 || at + 2 > data.size())
        return 0;
    return qFromBigEndian<quint16>(data.constData() + at);
}

qint16 s16(const QByteArray& data, qsizetype at) {
    return static_cast<qint16>(u16(data, at));
}

quint32 u32(const QByteArray& data, qsizetype at) {
    if (at < 0 || at + 4 > data.size())
        return 0;
    return qFromBigEndian<quint32>(data.constData() + at);
}

// Overwrites in place without a bounds check, so the bytes must exist already. The constructor's
// minimum sizes for head, hhea and maxp cover the fixed offsets that subset() patches.
void put16(QByteArray& data, qsizetype at, quint16 value) {
    qToBigEndian<quint16>(value, data.data() + at);
}

void put32(QByteArray& data, qsizetype at, quint32 value) {
    qToBigEndian<quint32>(value, data.data() + at);
}

void append16(QByteArray& out, quint16 value) {
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
    out.append(bytes, 2);
}

void append32(QByteArray& out, quint32 value) {
    append16(out, static_cast<quint16>(value >> 16));
    append16(out, static_cast<quint16>(value & 0xffff));
}

// The sum of the table's big-endian 32-bit words, wrapping modulo 2^32.
quint32 checksum(const QByteArray& table) {
    quint32 sum = 0;
    const qsizetype whole = table.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += u32(table, i);
    // The last one to three bytes count as a word filled up with zeros, so the sum equals that of
    // the padded table: a tail of 41 42 adds 0x41420000.
    if (whole < table.size()) {
        std::array<unsigned char, 4> tail{};
        for (qsizetype i = whole; i < table.size(); ++i)
            tail[static_cast<size_t>(i - whole)] = static_cast<unsigned char>(table.at(i));
        sum +=
            (quint32(tail[0]) << 24) | (quint32(tail[1]) << 16) | (quint32(tail[2]) << 8) | tail[3];
    }
    return sum;
}

// The PostScript name (name id 6), from the Windows Unicode or the Macintosh Roman record.
QByteArray postScriptName(const QByteArray& name) {
    const int count = u16(name, 2);
    const int strings = u16(name, 4);
    // The first record that leaves a non-empty name wins; a record of another platform or encoding
    // leaves result empty and the search goes on.
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        const int platform = u16(name, record);
        const int encoding = u16(name, record + 2);
        const int id = u16(name, record + 6);
        const int length = u16(name, record + 8);
        const int offset = u16(name, record + 10);
        if (id != 6 || strings + offset + length > name.size())
            continue;
        const QByteArray raw = name.mid(strings + offset, length);
        QByteArray result;
        if (platform == 3 && encoding == 1) {
            // Two bytes per character, high byte first: 00 41 00 72 becomes "Ar". A character
            // above U+00FF is dropped.
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                if (raw.at(k) == 0)
                    result.append(raw.at(k + 1));
        } else if (platform == 1 && encoding == 0) {
            result = raw;
        }
        // A PDF name: printable ASCII without delimiters or blanks.
        QByteArray clean;
        for (char c : result)
            if (c > 32 && c < 127 && !QByteArrayView("()<>[]{}/%#").contains(c))
                clean.append(c);
        if (!clean.isEmpty())
            return clean;
    }
    return {};
}

} // namespace

// m_valid is set only at the very end, so either early return leaves a face whose advance() is 0
// and whose subset() is empty.
TrueTypeFace::TrueTypeFace(std::function<QByteArray(const char*)> table)
    : m_table(std::move(table)) {
    m_head = m_table("head");
    m_hhea = m_table("hhea");
    m_maxp = m_table("maxp");
    m_hmtx = m_table("hmtx");
    m_loca = m_table("loca");
    m_glyf = m_table("glyf");
    if (m_head.size() < 54 || m_hhea.size() < 36 || m_maxp.size() < 6 || m_hmtx.isEmpty() ||
        m_loca.isEmpty() || m_glyf.isEmpty())
        return;
    m_numGlyphs = u16(m_maxp, 4);
    m_numberOfHMetrics = std::min<int>(u16(m_hhea, 34), m_numGlyphs);
    m_longLoca = s16(m_head, 50) == 1;
    // loca has one entry more than there are glyphs, because a glyph ends where the next begins:
    // 300 glyphs need 602 bytes in the short form. hmtx has four bytes per full metric and two for
    // each glyph after them.
    const qsizetype locaNeeded = qsizetype(m_numGlyphs + 1) * (m_longLoca ? 4 : 2);
    const qsizetype hmtxNeeded =
        qsizetype(m_numberOfHMetrics) * 4 + qsizetype(m_numGlyphs - m_numberOfHMetrics) * 2;
    if (m_numGlyphs == 0 || m_numberOfHMetrics == 0 || m_loca.size() < locaNeeded ||
        m_hmtx.size() < hmtxNeeded)
        return;

    // Raised to at least 16, so a zero in the font cannot become a divisor.
    m_info.unitsPerEm = std::max<int>(u16(m_head, 18), 16);
    m_info.xMin = s16(m_head, 36);
    m_info.yMin = s16(m_head, 38);
    m_info.xMax = s16(m_head, 40);
    m_info.yMax = s16(m_head, 42);
    m_info.ascent = s16(m_hhea, 4);
    m_info.descent = s16(m_hhea, 6);
    const QByteArray os2 = m_table("OS/2");
    // The cap height field exists only from version 2 of OS/2 on; for an older, short or absent
    // table the ascent stands in.
    m_info.capHeight = os2.size() >= 90 && u16(os2, 0) >= 2 ? s16(os2, 88) : m_info.ascent;
    const QByteArray post = m_table("post");
    if (post.size() >= 16) {
        // A signed 16.16 fixed-point number: 0xFFF40000 is -12.0 degrees.
        m_info.italicAngle = static_cast<qint32>(u32(post, 4)) / 65536.0;
        m_info.fixedPitch = u32(post, 12) != 0;
    }
    m_info.postScriptName = postScriptName(m_table("name"));
    m_valid = true;
}

int TrueTypeFace::advance(int glyph) const {
    if (!m_valid || glyph < 0)
        return 0;
    // Glyphs past the last full metric share its advance. With a single metric, as a fixed-pitch
    // font may have, every glyph reads entry 0.
    const int index = std::min(glyph, m_numberOfHMetrics - 1);
    return u16(m_hmtx, qsizetype(index) * 4);
}

std::pair<quint32, quint32> TrueTypeFace::glyphRange(int glyph) const {
    if (glyph < 0 || glyph >= m_numGlyphs)
        return {0, 0};
    quint32 begin, end;
    if (m_longLoca) {
        begin = u32(m_loca, qsizetype(glyph) * 4);
        end = u32(m_loca, qsizetype(glyph + 1) * 4);
    } else {
        // The short form stores half the byte offset: an entry of 300 means byte 600.
        begin = quint32(u16(m_loca, qsizetype(glyph) * 2)) * 2;
        end = quint32(u16(m_loca, qsizetype(glyph + 1) * 2)) * 2;
    }
    // A reversed range or one past the end of glyf counts as an empty glyph, so callers can
    // subtract and copy without checking again.
    if (end < begin || end > quint32(m_glyf.size()))
        return {0, 0};
    return {begin, end};
}

QByteArray TrueTypeFace::subset(const std::set<int>& wanted) const {
    if (!m_valid)
        return {};
    // The glyphs used and, for composite glyphs, their components (transitively).
    std::set<int> keep{0};
    std::vector<int> pending;
    for (int g : wanted)
        if (g >= 0 && g < m_numGlyphs && keep.insert(g).second)
            pending.push_back(g);
    // Glyph 0 is in keep from the start, so the loop above never queues it; it is queued here to
    // have its own components found.
    pending.push_back(0);
    while (!pending.empty()) {
        const int glyph = pending.back();
        pending.pop_back();
        const auto [begin, end] = glyphRange(glyph);
        // A glyph description starts with a 10-byte header whose first field, the contour count,
        // is negative for a composite glyph. Only those have components to follow.
        if (end - begin < 10 || s16(m_glyf, begin) >= 0)
            continue;
        qsizetype at = begin + 10;
        while (at + 4 <= qsizetype(end)) {
            const quint16 flags = u16(m_glyf, at);
            const int component = u16(m_glyf, at + 2);
            // keep also serves as the visited set: a component is queued once, so glyphs that
            // refer to each other cannot loop forever.
            if (component < m_numGlyphs && keep.insert(component).second)
                pending.push_back(component);
            // A component record is flags and glyph id, then two arguments of one or two bytes
            // each, then a scale of 0, 2, 4 or 8 bytes. Flags 0x0021 mean a step of 8 bytes and
            // another record after it.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020))
                break;
        }
    }
    // Ids stay as they are, so the highest one kept sets the table lengths: keeping 0, 5 and 36
    // gives 37 glyphs and 38 loca entries.
    const int count = *keep.rbegin() + 1;

    QByteArray glyf;
    QByteArray loca;
    loca.reserve(qsizetype(count + 1) * 4);
    for (int g = 0; g < count; ++g) {
        // Written for unused glyphs too: their offset equals the next one, which marks them as
        // empty.
        append32(loca, static_cast<quint32>(glyf.size()));
        if (keep.count(g)) {
            const auto [begin, end] = glyphRange(g);
            glyf.append(m_glyf.constData() + begin, end - begin);
            // The padding falls inside the glyph's loca range: a 13-byte glyph takes up 16.
            while (glyf.size() % 4)
                glyf.append('\0');
        }
    }
    append32(loca, static_cast<quint32>(glyf.size()));
    if (glyf.isEmpty())
        glyf.append(4, '\0'); // a table may not be empty

    const int hMetrics = std::min(m_numberOfHMetrics, count);
    QByteArray hmtx = m_hmtx.left(qsizetype(hMetrics) * 4);
    for (int g = hMetrics; g < count; ++g) {
        // Glyphs past the last full metric keep their left side bearing only.
        const qsizetype at = g < m_numberOfHMetrics ? qsizetype(g) * 4 + 2
                                                    : qsizetype(m_numberOfHMetrics) * 4 +
                                                          qsizetype(g - m_numberOfHMetrics) * 2;
        append16(hmtx, u16(m_hmtx, at));
    }

    // The patched tables are copies; the members keep the font's own values for the next call.
    QByteArray head = m_head;
    put32(head, 8, 0);  // checkSumAdjustment, set below
    put16(head, 50, 1); // long loca
    QByteArray hhea = m_hhea;
    // Must match the hmtx built above, since readers find the bare side bearings by this count.
    put16(hhea, 34, static_cast<quint16>(hMetrics));
    QByteArray maxp = m_maxp;
    put16(maxp, 4, static_cast<quint16>(count));

    // The map's byte order of the tags is the order the table records need.
    std::map<QByteArray, QByteArray> tables{{"glyf", glyf}, {"head", head}, {"hhea", hhea},
                                            {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
    // Glyphs are copied with their instructions, which may rely on these tables, so they go in
    // unchanged.
    for (const char* tag : {"cvt ", "fpgm", "prep"}) {
        const QByteArray data = m_table(tag);
        if (!data.isEmpty())
            tables.emplace(QByteArray(tag), data);
    }

    // The file: offset table, table records sorted by tag, the tables 4-byte aligned.
    const int numTables = static_cast<int>(tables.size());
    int entrySelector = 0;
    // Finds the largest power of two not above numTables: 9 tables give entrySelector 3,
    // searchRange 128 and a remainder of 16.
    while ((2 << entrySelector) <= numTables)
        ++entrySelector;
    const int searchRange = (1 << entrySelector) * 16;
    QByteArray font;
    append32(font, 0x00010000);
    append16(font, static_cast<quint16>(numTables));
    append16(font, static_cast<quint16>(searchRange));
    append16(font, static_cast<quint16>(entrySelector));
    append16(font, static_cast<quint16>(numTables * 16 - searchRange));
    quint32 offset = 12 + 16 * quint32(numTables);
    qsizetype headOffset = 0;
    for (const auto& [tag, data] : tables) {
        font.append(tag);
        append32(font, checksum(data));
        append32(font, offset);
        // The record holds the unpadded length, while offset advances by the padded one: 37 bytes
        // are recorded as 37 and take up 40.
        append32(font, static_cast<quint32>(data.size()));
        if (tag == "head")
            headOffset = offset;
        offset += (static_cast<quint32>(data.size()) + 3) & ~3u;
    }
    for (const auto& [tag, data] : tables) {
        font.append(data);
        while (font.size() % 4)
            font.append('\0');
    }
    // The sum is taken while the adjustment field is still 0. Filling it in makes the whole file
    // add up to 0xB1B0AFBA; head's own record keeps the checksum computed with the zero.
    put32(font, headOffset + 8, 0xB1B0AFBAu - checksum(font));
    return font;
}

} // namespace korva::report::detail
