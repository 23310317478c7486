// The texts of the conversions' boxes: the fixed first lines, and the
// builders of the lines after them that say where and why. Every box keeps
// its fixed text as its first line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace convert {

inline constexpr char kOpenDbError[] = "Ошибка открытия файла БД";
inline constexpr char kReadDbError[] = "Ошибка чтения файла БД";
inline constexpr char kInvalidDb[] = "Неверный файл БД";
inline constexpr char kWriteDbError[] = "Ошибка записи в файл БД";
inline constexpr char kCreateBookError[] = "Ошибка создания книги Excel";
inline constexpr char kOpenBookError[] = "Ошибка открытия книги Excel";
inline constexpr char kSaveBookError[] = "Ошибка записи файла Excel";
inline constexpr char kConversionError[] = "Ошибка преобразования данных";
inline constexpr char kSuccess[] = "Конвертация прошла успешно";
inline constexpr char kCheckPassed[] =
    "Ошибок не найдено: книга будет конвертирована";

// A refusal lists this many problems, a success this many changes; the
// rest are counted.
inline constexpr std::size_t kListed = 20;

void ErrorBox(const std::string& text);

// "Файл «PATH»: REASON".
std::string FileLine(const std::string& path, const std::string& reason);
// The same for the engine's texts, which mostly name the file already:
// those stand as they are.
std::string BookFileLine(const std::string& path, const std::string& reason);
// The line that refuses a target that is its own source.
std::string SameFileLine(const std::string& source, const std::string& target);

// A warning when another program has the workbook open (its lock file lies
// beside it), worded for reading it or for writing it; empty when none.
std::string LockWarning(const std::string& book, bool reading);

// Lines after the first of a box: at most kListed of `items`, then how
// many more, counted as `more_word` ("ошибок", "изменений").
std::string ListedLines(const std::vector<std::string>& items,
                        const char* more_word);

// `text` with the warning, when there is one, on a line of its own.
std::string WithWarning(std::string text, const std::string& warning);

}  // namespace convert
