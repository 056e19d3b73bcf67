// The script editor: a name, a description and an ordered list of filters
// chosen from every registered filter, each with its own parameter values;
// loaded from the user's or the program's script folder and saved as a
// script file that the script manager then lists.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QFrame;
class TQelScript;

class TScriptEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TScriptEditForm(QWidget* parent = nullptr);
    ~TScriptEditForm() override;

    // 1 when saved with "OK", else 0.
    int Execute(int mode);
    void SetMode(int mode);
    void LoadScript(const QString& path);
    // 0 saved; 1 not (a warning is shown).
    int SaveScript(const QString& path);
    void ShowWarning(const QString& text);

    TQelScript& Script() { return *script_; }
    const QString& FilePath() const { return filePath_; }
    int Result() const { return result_; }
    QString WarningText() const;
    bool WarningVisible() const;

    void OkBtnClick();
    void CancelBtnClick();
    void loadBtnClick();
    void saveBtnClick();
    void addBtnClick();
    void delBtnClick();
    void upBtnClick();
    void downBtnClick();
    void confBtnClick();

    QComboBox* scriptsCombo = nullptr;
    QPushButton* loadBtn = nullptr;
    QPushButton* saveBtn = nullptr;
    QLineEdit* fileEdit = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* descrEdit = nullptr;
    QListWidget* scriptListBox = nullptr;
    QListWidget* PreProcessListBox = nullptr;
    QPushButton* addBtn = nullptr;
    QPushButton* delBtn = nullptr;
    QPushButton* upBtn = nullptr;
    QPushButton* downBtn = nullptr;
    QPushButton* confBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refill();
    int SelectedRow() const;

    QFrame* warningBackground = nullptr;
    QLabel* warningLabel = nullptr;
    QTimer* warningTimer = nullptr;
    int mode_ = 0;
    int result_ = 0;
    QString filePath_;
    std::unique_ptr<TQelScript> script_;
};

// The three roads into the editor. The Script Editor command (free mode)
// rebuilds the Scripts menu afterwards through rebuild when the manager's
// list grew. The fixed-mode roads make the script file first when it is
// missing; they answer the editor's result.
// prepare: runs on the editor right after it is made (its captions).
void OpenScriptEditor(QWidget* parent, const std::function<void()>& rebuild,
                      const std::function<void(TScriptEditForm*)>& prepare = {});
int EditFixedScript(QWidget* parent, const QString& path, const QString& name, const QString& description);
