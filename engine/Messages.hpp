#pragma once

// Every sentence the status line can show, in one place so that the plugin, the editor and the `korvane`
// command say the same thing. It sits at the bottom layer because every layer raises some of them.

namespace korvane {

// Engine.
// Shown when something other than a user-facing failure (running out of memory, say) ends a job or a
// command; it is handled like any other failure and never reaches the host.
constexpr const char* kUnexpectedFailure = "No se pudo completar la tarea.";
constexpr const char* kChordsTooLarge = "Reduce la frase para generar acordes.";

// Reading a Standard MIDI File.
constexpr const char* kMidiIncomplete = "MIDI incompleto o mal formado.";
constexpr const char* kMidiNotMidi = "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW.";
constexpr const char* kMidiBadHeader = "Cabecera MIDI no valida.";
constexpr const char* kMidiUnsupportedFormat = "Admite MIDI tipo 0/1, hasta 64 pistas y tiempo PPQ (no SMPTE).";
constexpr const char* kMidiIncompleteEvent = "Evento MIDI incompleto.";
constexpr const char* kMidiMissingTrack = "Falta una pista MIDI.";
constexpr const char* kMidiBadLength = "Longitud MIDI incorrecta.";
constexpr const char* kMidiBadDelta = "Delta MIDI no valido.";
constexpr const char* kMidiBadData = "Datos MIDI invalidos.";
constexpr const char* kMidiTrackTooLong = "Pista demasiado larga.";
constexpr const char* kMidiBadRunningStatus = "Running status MIDI invalido.";
constexpr const char* kMidiUnsupportedSystemEvent = "Evento de sistema no compatible en MIDI.";
constexpr const char* kMidiIncompleteMeta = "Meta evento incompleto.";
constexpr const char* kMidiTooManyOverlaps = "Demasiadas notas superpuestas.";
constexpr const char* kMidiBadTempo = "Tempo MIDI invalido.";
constexpr const char* kMidiTooLong = "Trabaja por frases de hasta 256 pulsos.";
constexpr const char* kMidiTooManyNotes = "Maximo 8192 notas por frase.";
constexpr const char* kMidiOnlyDrums = "No hay notas melodicas. El canal 10 de bateria se omite.";
constexpr const char* kMidiCannotOpen = "No se pudo abrir el MIDI.";
constexpr const char* kMidiCannotReadAll = "No se pudo leer todo el MIDI.";
constexpr const char* kMidiTooBig = "MIDI demasiado grande (maximo 4 MB).";
constexpr const char* kNoticeOnlyNotes = "Solo notas: se omiten pedal, CC, bend, programas y SysEx. ";
constexpr const char* kNoticeFirstTempoOnly = "Mapa de tempo reducido al primer tempo. ";
constexpr const char* kNoticeDrumsSkipped = "Bateria del canal 10 omitida. ";

// Writing a Standard MIDI File.
constexpr const char* kExportBadNote = "Nota no valida al exportar.";
constexpr const char* kExportSelectionEmpty = "Esta seleccion no tiene notas para exportar.";
constexpr const char* kExportNoTarget = "Elige un archivo de destino.";
constexpr const char* kExportCannotSave = "No se pudo guardar el MIDI.";
constexpr const char* kExportIncomplete = "No se completo la exportacion.";
constexpr const char* kExportCannotFinish = "No se pudo finalizar el archivo MIDI.";

// State texts.
constexpr const char* kLocksInvalid = "Bloqueos no validos.";
constexpr const char* kStateTooLarge = "Estado demasiado grande.";
constexpr const char* kStateBadHeader = "Estado MIDI no valido.";
constexpr const char* kStateBadNote = "Nota de estado no valida.";
constexpr const char* kViewUnreadable = "No se pudo leer la vista de notas.";

// Recording.
constexpr const char* kRecordingEmpty = "No se recibieron notas MIDI. Usa un controlador o importa .mid.";
constexpr const char* kNoticeRecordingLimited = "Grabacion limitada a 60 segundos / 8192 eventos. ";

// Jobs, in the plugin and the command alike.
// Followed by the phrase's notice.
constexpr const char* kImportDone = "Tonalidad sugerida: revisala. ";
// Followed by the phrase's notice.
constexpr const char* kGenerateDone = "Tres propuestas listas. Compara con Original. ";
constexpr const char* kRecoverDone = "Proyecto recuperado. Revisa tonalidad y propuesta.";
constexpr const char* kExportDone = "MIDI exportado. Arrastralo a tu instrumento en el DAW.";
constexpr const char* kNothingToGenerate = "Importa o graba notas antes de generar.";
constexpr const char* kExportNeedsFreshProposals = "Genera de nuevo antes de exportar la propuesta.";
constexpr const char* kExportWouldReplaceSource = "Elige otro nombre para conservar el MIDI original.";
constexpr const char* kWavCannotSave = "No se pudo guardar el WAV.";

// The editor.
constexpr const char* kDragCannotPrepare = "No se pudo preparar el MIDI para arrastrar.";
// The drag's cache folder belongs to another user or others may write in it: they could swap the dragged file.
constexpr const char* kDragFolderNotPrivate = "La carpeta para arrastrar no es solo tuya. Usa GUARDAR .MID.";

} // namespace korvane
