// SPDX-License-Identifier: GPL-3.0-or-later
#include "SvgPath.h"

#include <QPointF>

#include <cmath>
#include <numbers>
#include <string_view>

namespace velloran::svg {

namespace {

// Turns SVG path text into a QPainterPath, drawing each segment as soon as its numbers are read.
// The reader's loop takes a letter, then repeats the segment step for each group of arguments
// behind it, while the small readers for numbers, flags and points share one position in the text.
// The current point, subpath start, last control point and previous letter carry over from segment
// to segment, so relative and smooth commands depend on what was drawn before them. A failed
// segment ends the reading and leaves what was already drawn in the result. A separate text search
// finds the path data inside an SVG document.
bool IsWsp(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNumberStart(char c) {
    return IsDigit(c) || c == '.' || c == '+' || c == '-';
}
bool Within(const QPointF& p) {
    // Written so that NaN is outside too.
    return std::abs(p.x()) <= kCoordinateLimit && std::abs(p.y()) <= kCoordinateLimit;
}

// Works on a view of the text, which must outlive it. One reader serves one Read(): the position,
// path and segment count are not reset.
class Reader {
public:
    // QPainterPath would otherwise fill by the odd-even rule and leave holes where outlines of the
    // same direction overlap.
    explicit Reader(QByteArrayView data) : m_data(data) { m_path.setFillRule(Qt::WindingFill); }

    PathData Read() {
        SkipWsp();
        if (AtEnd())
            return {m_path, true};
        // Without a leading moveto there is no current point to draw from, so the result is an
        // empty path marked incomplete.
        if (Peek() != 'M' && Peek() != 'm')
            return {m_path, false};
        while (true) {
            SkipWsp();
            if (AtEnd())
                return {m_path, true};
            if (!Command(Take()))
                return {m_path, false};
        }
    }

private:
    bool AtEnd() const { return m_pos >= m_data.size(); }
    // Peek() and Take() do not test for the end; their callers ask AtEnd() first.
    char Peek() const { return m_data[m_pos]; }
    char Take() { return m_data[m_pos++]; }
    void SkipWsp() {
        while (!AtEnd() && IsWsp(Peek()))
            ++m_pos;
    }

    // Between two numbers of a command, or two of its groups: wsp* with at most one comma.
    // True when a number follows; a comma not followed by a number is an error (`m_error`).
    bool MoreNumbers() {
        const qsizetype before = m_pos;
        SkipWsp();
        bool comma = false;
        if (!AtEnd() && Peek() == ',') {
            comma = true;
            ++m_pos;
            SkipWsp();
        }
        if (!AtEnd() && IsNumberStart(Peek()))
            return true;
        // The false returned below ends the caller's loop in either case; m_error is what makes "M
        // 1 2," an error while "M 1 2" is complete.
        if (comma)
            m_error = true;
        m_pos = before;
        return false;
    }

    // Takes the longest text that still is one number and stops there. In "1.5-2.3e-1.7" the first
    // call stops at the minus, the second takes -2.3e-1 and stops at the next point, and .7 is
    // left for the third.
    bool Number(double& value) {
        const qsizetype start = m_pos;
        if (!AtEnd() && (Peek() == '+' || Peek() == '-'))
            ++m_pos;
        bool digits = false;
        while (!AtEnd() && IsDigit(Peek())) {
            ++m_pos;
            digits = true;
        }
        if (!AtEnd() && Peek() == '.') {
            ++m_pos;
            while (!AtEnd() && IsDigit(Peek())) {
                ++m_pos;
                digits = true;
            }
        }
        // ".5" and "5." pass; a lone sign or point has no digit and fails.
        if (!digits)
            return false;
        if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
            // The exponent is tried with an index of its own, and m_pos moves only once a digit is
            // found. In "2e" the number is 2 and the e stays unread, to be refused later as a
            // command.
            qsizetype e = m_pos + 1;
            if (e < m_data.size() && (m_data[e] == '+' || m_data[e] == '-'))
                ++e;
            if (e < m_data.size() && IsDigit(m_data[e])) {
                m_pos = e;
                while (!AtEnd() && IsDigit(Peek()))
                    ++m_pos;
            }
        }
        bool ok = false;
        // The text has the form of a number by now, but its value may still be out of range, as
        // with 1e999.
        value = m_data.sliced(start, m_pos - start).toDouble(&ok);
        return ok && std::isfinite(value);
    }

    // A number after the first of a group: an optional comma and blanks before it.
    bool NextNumber(double& value) {
        SkipWsp();
        if (!AtEnd() && Peek() == ',') {
            ++m_pos;
            SkipWsp();
        }
        return Number(value);
    }

    // Takes exactly one character, because flags may be written without a separator: in "0110 10"
    // the flags are 0 and 1, and the point is 10, 10.
    bool Flag(bool& flag) {
        SkipWsp();
        if (!AtEnd() && Peek() == ',') {
            ++m_pos;
            SkipWsp();
        }
        if (AtEnd() || (Peek() != '0' && Peek() != '1'))
            return false;
        flag = Take() == '1';
        return true;
    }

    bool Point(QPointF& p, bool relative, bool first) {
        double x = 0;
        double y = 0;
        if (!(first ? Number(x) : NextNumber(x)) || !NextNumber(y))
            return false;
        // m_current does not move until the whole segment is read, so all points of a relative
        // curve count from its start: at 10,10, "c 1 0 2 0 3 0" ends at 13,10.
        p = relative ? m_current + QPointF(x, y) : QPointF(x, y);
        return Within(p);
    }

    // Adds before it tests, and runs before the segment is drawn, so the limit bounds the size of
    // the path.
    bool Count(int segments) {
        m_segments += segments;
        return m_segments <= kSegmentLimit;
    }

    // One command letter and all its groups of arguments.
    bool Command(char letter) {
        const bool relative = letter >= 'a' && letter <= 'z';
        const char command = relative ? static_cast<char>(letter - 'a' + 'A') : letter;
        if (command == 'Z') {
            if (!Count(1))
                return false;
            m_path.closeSubpath();
            // A relative command after Z counts from the subpath's start, not from the last point
            // drawn.
            m_current = m_start;
            m_previous = 'Z';
            return true;
        }
        if (std::string_view("MLHVCSQTA").find(command) == std::string_view::npos)
            return false;
        SkipWsp();
        bool first = true;
        do {
            // Further pairs after a moveto are lines: "M 0 0 10 0 10 10" gives one move and two
            // lines. A lower-case m makes those lines relative too.
            if (!Segment(first || command != 'M' ? command : 'L', relative))
                return false;
            first = false;
        } while (MoreNumbers());
        return !m_error;
    }

    // One group of arguments of `command` (upper case), the first number at the reading place.
    bool Segment(char command, bool relative) {
        constexpr bool first = true; // the group's first number: no comma before it
        if (!Count(1))
            return false;
        switch (command) {
        case 'M': {
            QPointF p;
            if (!Point(p, relative, first))
                return false;
            m_path.moveTo(p);
            m_current = m_start = p;
            break;
        }
        case 'L': {
            QPointF p;
            if (!Point(p, relative, first))
                return false;
            m_path.lineTo(p);
            m_current = p;
            break;
        }
        case 'H':
        case 'V': {
            double v = 0;
            if (!Number(v))
                return false;
            QPointF p = m_current;
            if (command == 'H')
                p.setX(relative ? p.x() + v : v);
            else
                p.setY(relative ? p.y() + v : v);
            // H and V build their point without Point(), so the limit is tested here.
            if (!Within(p))
                return false;
            m_path.lineTo(p);
            m_current = p;
            break;
        }
        case 'C':
        case 'S': {
            QPointF c1;
            QPointF c2;
            QPointF end;
            bool firstPoint = first;
            if (command == 'C') {
                if (!Point(c1, relative, firstPoint))
                    return false;
                firstPoint = false;
            } else {
                // The first control point mirrors the last one across the current point: at 10,0
                // with the last control at 8,3 it is 12,-3. After any command but C or S it is the
                // current point itself.
                c1 = m_previous == 'C' || m_previous == 'S' ? 2 * m_current - m_control : m_current;
                // Mirroring can leave the limit even when both points are within it: 2 * 1e6 + 1e6
                // is 3e6.
                if (!Within(c1))
                    return false;
            }
            if (!Point(c2, relative, firstPoint) || !Point(end, relative, false))
                return false;
            m_path.cubicTo(c1, c2, end);
            m_control = c2;
            m_current = end;
            break;
        }
        case 'Q':
        case 'T': {
            QPointF c;
            QPointF end;
            if (command == 'Q') {
                if (!Point(c, relative, first) || !Point(end, relative, false))
                    return false;
            } else {
                c = m_previous == 'Q' || m_previous == 'T' ? 2 * m_current - m_control : m_current;
                if (!Within(c) || !Point(end, relative, first))
                    return false;
            }
            m_path.quadTo(c, end);
            // For T this keeps the computed point, so a chain of T commands goes on mirroring from
            // one to the next.
            m_control = c;
            m_current = end;
            break;
        }
        case 'A': {
            double rx = 0;
            double ry = 0;
            double rotation = 0;
            bool large = false;
            bool sweep = false;
            QPointF end;
            if (!Number(rx) || !NextNumber(ry) || !NextNumber(rotation) || !Flag(large) ||
                !Flag(sweep) || !Point(end, relative, false))
                return false;
            if (!Arc(std::abs(rx), std::abs(ry), rotation, large, sweep, end))
                return false;
            m_current = end;
            break;
        }
        default:
            return false;
        }
        // Kept in upper case, so that s after c mirrors as S after C does. It also makes a stale
        // m_control harmless: after a line or an arc neither S nor T reads it.
        m_previous = command;
        return true;
    }

    // An elliptical arc from the current point to `end`, as cubic Béziers of at most 90 degrees
    // each (the SVG implementation notes: endpoint to centre parameterization, radii scaled up
    // when too small).
    bool Arc(double rx, double ry, double rotationDegrees, bool large, bool sweep,
             const QPointF& end) {
        const QPointF start = m_current;
        // Equal end points fit endlessly many ellipses; nothing is drawn.
        if (start == end)
            return true;
        // A zero radius becomes a straight line, which also keeps the divisions by the radii below
        // from dividing by zero.
        if (rx == 0 || ry == 0) {
            m_path.lineTo(end);
            return true;
        }
        if (rx > kCoordinateLimit || ry > kCoordinateLimit)
            return false;
        const double phi = std::fmod(rotationDegrees, 360.0) * std::numbers::pi / 180.0;
        const double cosPhi = std::cos(phi);
        const double sinPhi = std::sin(phi);
        const double dx = (start.x() - end.x()) / 2;
        const double dy = (start.y() - end.y()) / 2;
        // Half the chord, turned into the ellipse's own axes with the chord's middle as origin:
        // the start is (x1, y1) and the end (-x1, -y1).
        const double x1 = cosPhi * dx + sinPhi * dy;
        const double y1 = -sinPhi * dx + cosPhi * dy;
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        // Above 1 the ellipse cannot reach both ends. With both radii 5 and ends 20 apart, lambda
        // is 100 / 25 = 4, so both radii double to 10 and just reach.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // For radii that were scaled up the numerator should be zero but may round to just below
        // it; without the max the root would be NaN.
        double coefficient =
            denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
        // Two centres fit the same ends and radii, one on each side of the chord; the sign picks
        // the one the flags ask for.
        if (large == sweep)
            coefficient = -coefficient;
        const double cx1 = coefficient * rx * y1 / ry;
        const double cy1 = -coefficient * ry * x1 / rx;
        const double cx = cosPhi * cx1 - sinPhi * cy1 + (start.x() + end.x()) / 2;
        const double cy = sinPhi * cx1 + cosPhi * cy1 + (start.y() + end.y()) / 2;
        const double theta1 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
        const double theta2 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
        // The difference of two atan2 results may run the wrong way round, so a full turn is added
        // or taken off to match the sweep. From 170 to -170 degrees it is -340, and with sweep set
        // it becomes 20.
        double delta = theta2 - theta1;
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy))
            return false;
        // The small subtraction keeps a quarter turn that rounds to just over 1 from being cut in
        // two; a half turn gives two pieces. At least one piece also keeps the division below
        // valid.
        const int pieces = std::max(
            1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        // Segment() has already counted one for this arc.
        if (!Count(pieces - 1))
            return false;
        const double step = delta / pieces;
        // The control points' distance along the tangents, about 0.5523 for a quarter turn. For a
        // negative step it is negative too, which turns the tangents to the direction of travel.
        const double t = 4.0 / 3.0 * std::tan(step / 4);
        auto at = [&](double a) {
            return QPointF(cx + rx * std::cos(a) * cosPhi - ry * std::sin(a) * sinPhi,
                           cy + rx * std::cos(a) * sinPhi + ry * std::sin(a) * cosPhi);
        };
        auto tangent = [&](double a) {
            return QPointF(-rx * std::sin(a) * cosPhi - ry * std::cos(a) * sinPhi,
                           -rx * std::sin(a) * sinPhi + ry * std::cos(a) * cosPhi);
        };
        QPointF from = start;
        for (int i = 0; i < pieces; ++i) {
            const double a = theta1 + i * step;
            const double b = a + step;
            // The last piece ends on the given point rather than a computed one, so rounding
            // leaves no gap before the next segment.
            const QPointF to = i + 1 == pieces ? end : at(b);
            const QPointF c1 = from + t * tangent(a);
            const QPointF c2 = to - t * tangent(b);
            if (!Within(c1) || !Within(c2) || !Within(to))
                return false;
            m_path.cubicTo(c1, c2, to);
            from = to;
        }
        return true;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    QPainterPath m_path;
    QPointF m_current;
    QPointF m_start;   // of the subpath, where Z goes back to
    QPointF m_control; // the last control point of a C, S, Q or T
    char m_previous = 0;
    int m_segments = 0;
    bool m_error = false;
};

} // namespace

PathData ReadPathData(QByteArrayView data) {
    return Reader(data).Read();
}

// Returns a view into svg, valid only as long as that text is.
QByteArrayView PathDataOf(QByteArrayView svg) {
    const qsizetype element = svg.indexOf(QByteArrayView("<path"));
    if (element < 0)
        return {};
    qsizetype tagEnd = svg.indexOf('>', element);
    // A tag that is never closed is searched to the end of the text.
    if (tagEnd < 0)
        tagEnd = svg.size();
    for (qsizetype i = element + 5; i + 3 <= tagEnd; ++i) {
        // The blank required before the d keeps id="..." from matching. The loop's bound keeps all
        // three characters inside the tag.
        if (IsWsp(svg[i - 1]) && svg[i] == 'd' && svg[i + 1] == '=' && svg[i + 2] == '"') {
            const qsizetype begin = i + 3;
            const qsizetype close = svg.indexOf('"', begin);
            if (close < 0)
                return {};
            return svg.sliced(begin, close - begin);
        }
    }
    return {};
}

} // namespace velloran::svg
