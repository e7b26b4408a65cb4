#pragma once

#include <QColor>
#include <QFont>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace tovu::bench {

// The editor benchmarks' peer styling of Markdown, as a plain Qt editor would do it: headings,
// strong and emphasised words, inline code and links by regular expressions over each block, and
// fenced code blocks by the block state (a block inside a fence is all code).
class EditorPeerHighlighter : public QSyntaxHighlighter {
public:
    explicit EditorPeerHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
        QTextCharFormat heading;
        heading.setFontWeight(QFont::Bold);
        heading.setFontPointSize(18);
        QTextCharFormat strong;
        strong.setFontWeight(QFont::Bold);
        QTextCharFormat emphasis;
        emphasis.setFontItalic(true);
        code_.setFontFamilies({QStringLiteral("DejaVu Sans Mono")});
        code_.setBackground(QColor(240, 240, 240));
        QTextCharFormat link;
        link.setForeground(QColor(0, 102, 204));
        link.setFontUnderline(true);
        rules_ = {{QRegularExpression(QStringLiteral("^#{1,6} .*")), heading},
                  {QRegularExpression(QStringLiteral("\\*\\*[^*]+\\*\\*")), strong},
                  {QRegularExpression(QStringLiteral("(?<!\\*)\\*[^*]+\\*(?!\\*)")), emphasis},
                  {QRegularExpression(QStringLiteral("`[^`]+`")), code_},
                  {QRegularExpression(QStringLiteral("\\[[^\\]]+\\]\\([^)]+\\)")), link}};
    }

protected:
    void highlightBlock(const QString& text) override {
        const bool fence = text.startsWith(QStringLiteral("```"));
        const bool inCode = previousBlockState() == insideFence;
        if (inCode || fence) {
            setFormat(0, static_cast<int>(text.size()), code_);
            setCurrentBlockState(inCode != fence ? insideFence : outside);
            return;
        }
        setCurrentBlockState(outside);
        for (const auto& [pattern, format] : rules_)
            for (auto it = pattern.globalMatch(text); it.hasNext();) {
                const auto match = it.next();
                setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), format);
            }
    }

private:
    static constexpr int outside = 0;
    static constexpr int insideFence = 1;
    QTextCharFormat code_;
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules_;
};

}  // namespace tovu::bench
