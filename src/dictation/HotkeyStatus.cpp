/*
 * Keeps the last combination the hotkey tried and whether it was taken.
 */
#include "dictation/HotkeyStatus.h"

HotkeyStatus::HotkeyStatus(QObject* parent) : QObject(parent) {}

void HotkeyStatus::setResult(const HotkeyConfig& combination, bool taken)
{
    // An identical result emits no changed().
    if (m_isKnown && m_isTaken == taken && m_combination == combination)
        return;
    m_isKnown = true;
    m_isTaken = taken;
    m_combination = combination;
    emit changed();
}
