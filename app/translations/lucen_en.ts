<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DataLocationText</name>
    <message>
        <source>读不出 %1：%2</source>
        <translation>Cannot read %1: %2</translation>
    </message>
    <message>
        <source>无法在 %1 中写入：%2</source>
        <translation>Cannot write in %1: %2</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>无法建立文件夹 %1。</source>
        <translation>Cannot create the folder %1.</translation>
    </message>
    <message>
        <source>无法建立数据文件夹 %1。</source>
        <translation>Cannot create the data folder %1.</translation>
    </message>
    <message>
        <source>%1 不是文件夹。</source>
        <translation>%1 is not a folder.</translation>
    </message>
    <message>
        <source>无法替换 %1。</source>
        <translation>Cannot replace %1.</translation>
    </message>
    <message>
        <source>数据文件夹 %1 不存在。</source>
        <translation>The data folder %1 does not exist.</translation>
    </message>
    <message>
        <source>%1 中没有 date.db，在 %2 中也没有找到可以复制过去的示例量表。</source>
        <translation>%1 holds no date.db, and no sample scales to copy into it were found in %2.</translation>
    </message>
    <message>
        <source> 或 </source>
        <translation> or </translation>
    </message>
</context>
<context>
    <name>ErrorDisplay</name>
    <message>
        <source>这一步没有完成：测试数据库 %1 正被另一个程序（或另一个打开的本程序）占用。请关闭它，然后再点一次同一个按钮。</source>
        <translation>This step was not completed: the test database %1 is in use by another program (or another copy of this program). Close it, then press the same button again.</translation>
    </message>
    <message>
        <source>这一步没有完成：测试数据库 %1 写不进去。请检查这个文件和它所在的文件夹是否可以写入，然后再试。</source>
        <translation>This step was not completed: the test database %1 cannot be written. Check that the file and its folder can be written, then try again.</translation>
    </message>
    <message>
        <source>测试数据库 %1 打不开。请确认文件存在、没有损坏，并且可以读写。</source>
        <translation>The test database %1 cannot be opened. Check that the file exists, is not damaged, and can be read and written.</translation>
    </message>
    <message>
        <source>量表内容的密钥设置（lucen.ini）缺失或不完整，现在不能开始测试。请把随程序安装的 lucen.ini 放回数据文件夹，或者重新安装程序。</source>
        <translation>The key settings of the scale content (lucen.ini) are missing or incomplete, so no test can start now. Put the lucen.ini installed with the program back into the data folder, or reinstall the program.</translation>
    </message>
    <message>
        <source>文件 %1 写不进去。请换一个文件夹，或者检查磁盘空间后再试。</source>
        <translation>The file %1 cannot be written. Choose another folder, or check the free disk space, and try again.</translation>
    </message>
    <message>
        <source>发生了未知错误。</source>
        <translation>An unknown error occurred.</translation>
    </message>
</context>
<context>
    <name>LinkMessages</name>
    <message>
        <source>这个链接没有设置网址（lucen.ini 的 [links] 一节）。</source>
        <translation>No address is set for this link (the [links] section of lucen.ini).</translation>
    </message>
    <message>
        <source>打不开 %1：这台计算机上没有可以打开网址的浏览器。请在另一台计算机或手机的浏览器中输入这个地址。</source>
        <translation>Cannot open %1: this computer has no browser to open addresses with. Type the address into a browser on another computer or a phone.</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>下一步：%1</source>
        <translation>Next step: %1</translation>
    </message>
    <message>
        <source>下一步</source>
        <translation>Next step</translation>
    </message>
    <message>
        <source>橙色警示</source>
        <translation>Orange alert</translation>
    </message>
    <message>
        <source>黄色警示</source>
        <translation>Yellow alert</translation>
    </message>
    <message>
        <source>红色警示</source>
        <translation>Red alert</translation>
    </message>
    <message>
        <source>【%1】%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>已联系</source>
        <translation>Contacted</translation>
    </message>
    <message>
        <source>已转介</source>
        <translation>Referred</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>新</source>
        <translation>New</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>本次测试未能记录：%1。结果暂存在内存中（共 %2 次测试），程序会自动重试保存，也可以点“再试一次保存”。</source>
        <translation>This test could not be recorded: %1. The results are held in memory (%2 tests in all); the program retries saving them by itself, or click &quot;Try saving again&quot;.</translation>
    </message>
    <message>
        <source>本次测试已记录（重试后保存）。</source>
        <translation>This test has been recorded (saved on a retry).</translation>
    </message>
    <message>
        <source>还有 %1 次测试没有保存到测试记录中（%2）。现在退出，这些结果就会丢失。仍要退出吗？</source>
        <translation>%1 tests are not yet saved in the test records (%2). Quitting now loses these results. Quit anyway?</translation>
    </message>
    <message>
        <source>%1 不是测试记录文件，本程序不会在其中记录或读取测试。请把它移到别处或改名（下一次测试会新建测试记录），或者用 lucen-content restore 从备份恢复测试记录。</source>
        <translation>%1 is not a test records file; this program will neither record nor read tests in it. Move it elsewhere or rename it (the next test starts new test records), or restore the test records from a backup with lucen-content restore.</translation>
    </message>
    <message>
        <source>测试记录文件 %1 已损坏。请关闭本程序，用 lucen-content restore 从备份恢复（损坏的文件会保留在旁边）。</source>
        <translation>The test records file %1 is damaged. Close this program and restore it from a backup with lucen-content restore (the damaged file is kept beside it).</translation>
    </message>
    <message>
        <source>测试记录文件 %1 是更新版本的本程序写的，这个版本不能在其中记录。请更新本程序。</source>
        <translation>The test records file %1 was written by a newer version of this program; this version cannot record in it. Please update this program.</translation>
    </message>
    <message>
        <source>（详细信息：%1）</source>
        <translation> (details: %1)</translation>
    </message>
    <message>
        <source>未知的错误</source>
        <translation>unknown error</translation>
    </message>
</context>
<context>
    <name>ReportPrinting</name>
    <message>
        <source>打印</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>测试报告.pdf</source>
        <translation>Test report.pdf</translation>
    </message>
    <message>
        <source>导出 PDF</source>
        <translation>Export PDF</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>测试报告</source>
        <translation>Test report</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>Export PDF…</translation>
    </message>
    <message>
        <source>已导出到 %1。</source>
        <translation>Exported to %1.</translation>
    </message>
    <message>
        <source>测试报告-%1-%2.pdf</source>
        <translation>test-report-%1-%2.pdf</translation>
    </message>
</context>
<context>
    <name>SeatText</name>
    <message>
        <source>密码不对。请重新输入服务器 %1 的密码：</source>
        <translation>Wrong password. Type the password of server %1 again:</translation>
    </message>
    <message>
        <source>服务器 %1 的密码：</source>
        <translation>Password of server %1:</translation>
    </message>
    <message>
        <source>连接测试服务器</source>
        <translation>Connect to the test server</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>服务器暂时连不上：%1 份测试结果暂存在本机，服务器恢复后自动送达。</source>
        <translation>The server cannot be reached for now: %1 test result(s) are kept on this computer and will be delivered when the server is back.</translation>
    </message>
    <message>
        <source>无法建立存放量表内容的临时文件夹：%1</source>
        <translation>Cannot create the temporary folder for the scales: %1</translation>
    </message>
    <message>
        <source>无法从测试服务器 %1 取得量表，现在还不能测试。

%2

请检查网络连接或联系管理员，然后重试。</source>
        <translation>Cannot get the scales from test server %1; testing is not possible yet.

%2

Check the network connection or contact the administrator, then retry.</translation>
    </message>
    <message>
        <source>%1 份测试结果没有送到：服务器上已有别的记录占用了它们的记录编号（可能是伪造的）。结果仍保存在本机，请告诉心理老师。</source>
        <translation>%1 results were not delivered: other rows on the server hold their record numbers (they may be forged). The results are still kept on this computer; please tell the counsellor.</translation>
    </message>
    <message>
        <source>本机暂存文件被删除或替换过，已重新建立并写入所有尚未送达的测试结果。</source>
        <translation>The file that keeps results on this computer was deleted or replaced; it has been made again with every result not yet delivered.</translation>
    </message>
    <message>
        <source>服务器的数据表与本程序版本不符：%1 份测试结果暂存在本机，请联系管理员。</source>
        <translation>The server&apos;s tables do not match this version: %1 results are kept on this computer; please contact the administrator.</translation>
    </message>
    <message>
        <source>服务器的记录密钥已不是本机加密所用的密钥：%1 份测试结果无法送达，暂存在本机，请联系管理员。</source>
        <translation>The server&apos;s records key is no longer the one this computer sealed to: %1 results cannot be delivered and are kept here; please contact the administrator.</translation>
    </message>
</context>
<context>
    <name>StartChecks</name>
    <message>
        <source>文件夹 %1 中没有测试数据库 date.db，无法打开量表。</source>
        <translation>The folder %1 holds no test database date.db, so no scale can be opened.</translation>
    </message>
    <message>
        <source>可以改用个人数据文件夹 %1（与命令 lucen --user 相同，第一次使用时复制随程序安装的示例量表），或者选择一个存有 date.db 的文件夹。</source>
        <translation>You can use the personal data folder %1 instead (the same as the command lucen --user; the first time, the sample scales installed with the program are copied into it), or choose a folder that holds date.db.</translation>
    </message>
    <message>
        <source>使用个人数据</source>
        <translation>Use personal data</translation>
    </message>
    <message>
        <source>选择文件夹…</source>
        <translation>Choose folder…</translation>
    </message>
    <message>
        <source>选择存有 date.db 的文件夹</source>
        <translation>Choose the folder that holds date.db</translation>
    </message>
</context>
<context>
    <name>UserGuide</name>
    <message>
        <source>使用说明</source>
        <translation>User guide</translation>
    </message>
</context>
<context>
    <name>lucen::app::AboutWindow</name>
    <message>
        <source>关于鹭岑心理测试程序 V1.0</source>
        <translation>About Lucen Psychological Testing V1.0</translation>
    </message>
    <message>
        <source>鹭岑心理测试程序  v1.0</source>
        <translation>Lucen Psychological Testing  v1.0</translation>
    </message>
    <message>
        <source>2009年5月</source>
        <translation>May 2009</translation>
    </message>
    <message>
        <source>作者邮箱：</source>
        <translation>Author&apos;s e-mail: </translation>
    </message>
    <message>
        <source>版本 %1，自由软件：依据 GNU 通用公共许可证第 3 版或（由您选择）任何更新版本（GPL-3.0-or-later）发布，不提供任何担保。</source>
        <translation>Version %1. Free software, released under the GNU General Public License, version 3 or (at your option) any later version (GPL-3.0-or-later), without any warranty.</translation>
    </message>
    <message>
        <source>版本与许可证</source>
        <translation>Version and licence</translation>
    </message>
</context>
<context>
    <name>lucen::app::AdministrationView</name>
    <message>
        <source>下一步</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>请选择!再进行下一步</source>
        <translation>Please choose before going on!</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Please choose</translation>
    </message>
    <message>
        <source>所选条目下没有题目（它是一个目录），不能开始测试：请在目录树中选择一个量表。</source>
        <translation>The selected entry has no questions (it is a folder), so no test can start: choose a scale in the catalogue tree.</translation>
    </message>
    <message>
        <source>数字键 1～9 选择第 1～9 个选项，回车键执行主按钮当前的一步（“%1”或“%2”）。点“退出测试”随时结束测试，已作答的题目保留答案。</source>
        <translation>The number keys 1–9 pick options 1–9; Enter takes the main button&apos;s current step (&quot;%1&quot; or &quot;%2&quot;). &quot;Quit test&quot; ends the test at any time; the questions answered keep their answers.</translation>
    </message>
    <message>
        <source>键盘：数字键 1～9 选择选项，回车键即“%1”；“退出测试”随时结束</source>
        <translation>Keys: 1–9 pick an option, Enter is &quot;%1&quot;; &quot;Quit test&quot; ends at any time</translation>
    </message>
    <message>
        <source>设置文件的密钥与此数据库不符：%1 不是与 %2 一同生成的（或已被改动），测试没有开始。请换上与这个数据库一同生成的设置文件</source>
        <translation>The key in the settings file does not fit this database: %1 was not made together with %2 (or has been changed), so the test has not started. Put in place the settings file made together with this database</translation>
    </message>
    <message>
        <source>分量表结果</source>
        <translation>Subscale results</translation>
    </message>
    <message>
        <source>分量表</source>
        <translation>Subscale</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>无（未作答）</source>
        <translation>None (not answered)</translation>
    </message>
    <message>
        <source>测试数据库 %1 已被换成另一个文件，其中没有所选的量表，测试没有开始。请在目录树中重新选择</source>
        <translation>The test database %1 was replaced by another file that does not hold the selected scale, so the test did not start. Please select again in the catalogue tree</translation>
    </message>
    <message>
        <source>测试进行中，测试数据库 %1 被换成了另一个文件（例如内容重新生成了），其中“%2”的内容与开始时相同。点“确定”打开新的文件，带着已作答的题目从这一题接着做；点“取消”结束这次测试，不作记录。</source>
        <translation>While the test was running, the test database %1 was replaced by another file (the content was rebuilt, for example); the content of “%2” in it is the same as at the start. Click “OK” to open the new file and go on from this question with the answers given so far; click “Cancel” to end this test without recording it.</translation>
    </message>
    <message>
        <source>测试进行中，另一个程序改动了测试数据库 %1 中“%2”的内容。这次测试已停止，没有记录；请重新开始测试</source>
        <translation>While the test was running, another program changed the content of “%2” in the test database %1. This test was stopped and not recorded; please start the test again</translation>
    </message>
    <message>
        <source>测试进行中，测试数据库 %1 被删除、移走，或被换成了“%2”的内容不同的文件。这次测试已停止，没有记录；请重新开始测试</source>
        <translation>While the test was running, the test database %1 was deleted, moved away, or replaced by a file in which the content of “%2” differs. This test was stopped and not recorded; please start the test again</translation>
    </message>
    <message>
        <source>标准分</source>
        <translation>Standard score</translation>
    </message>
</context>
<context>
    <name>lucen::app::AlertWorklistWindow</name>
    <message>
        <source>预警处理</source>
        <translation>Alert follow-up</translation>
    </message>
    <message>
        <source>未处理</source>
        <translation>Not handled</translation>
    </message>
    <message>
        <source>只列出还没有人处理的预警</source>
        <translation>List only the alerts nobody has acted on yet</translation>
    </message>
    <message>
        <source>预警列表</source>
        <translation>Alerts</translation>
    </message>
    <message>
        <source>处理记录(&amp;H)：</source>
        <translation>&amp;History:</translation>
    </message>
    <message>
        <source>处理记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>新的状态</source>
        <translation>New status</translation>
    </message>
    <message>
        <source>新的状态(&amp;S)：</source>
        <translation>New &amp;status:</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>备注(&amp;N)：</source>
        <translation>&amp;Note:</translation>
    </message>
    <message>
        <source>更改状态(&amp;C)</source>
        <translation>&amp;Change status</translation>
    </message>
    <message>
        <source>Ctrl+Enter</source>
        <translation>Ctrl+Enter</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>更改状态</source>
        <translation>Change status</translation>
    </message>
    <message>
        <source>受测者：%1</source>
        <translation>Respondent: %1</translation>
    </message>
    <message>
        <source>共 %1 条预警，未处理 %2 条</source>
        <translation>%1 alerts, %2 not handled</translation>
    </message>
    <message>
        <source>%1 %2（%3@%4）</source>
        <translation>%1 %2 (%3@%4)</translation>
    </message>
    <message>
        <source>：%1</source>
        <translation>: %1</translation>
    </message>
    <message>
        <source>尚未处理。</source>
        <translation>Not handled yet.</translation>
    </message>
</context>
<context>
    <name>lucen::app::ApplicationTitle</name>
    <message>
        <source>鹭岑心理测试量表程序  V1.0</source>
        <translation>Lucen Psychological Test Scales  V1.0</translation>
    </message>
    <message>
        <source>鹭岑心理测试量表程序 V1.0</source>
        <translation>Lucen Psychological Test Scales V1.0</translation>
    </message>
</context>
<context>
    <name>lucen::app::MainWindow</name>
    <message>
        <source>开始测试</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>网站</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>查看更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>关于鹭岑心理测试程序1.0</source>
        <translation>About Lucen Psychological Testing 1.0</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>退出测试</source>
        <translation>Quit test</translation>
    </message>
    <message>
        <source>服务器：</source>
        <translation>Server: </translation>
    </message>
    <message>
        <source>使用说明</source>
        <translation>User guide</translation>
    </message>
</context>
<context>
    <name>lucen::app::PeopleWindow</name>
    <message>
        <source>档案</source>
        <translation>People</translation>
    </message>
    <message>
        <source>查找(&amp;F)：</source>
        <translation>&amp;Find:</translation>
    </message>
    <message>
        <source>按姓名、编号或分组查找</source>
        <translation>Find by name, number or group</translation>
    </message>
    <message>
        <source>姓名、编号或分组中的文字</source>
        <translation>Text in the name, number or group</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>Respondent</translation>
    </message>
    <message>
        <source>此人的各次测试，最新的在前</source>
        <translation>This person&apos;s sittings, newest first</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>%1&#x3000;%2 次</source>
        <translation>%1  %2 sittings</translation>
    </message>
    <message>
        <source>%1&#x3000;%2&#x3000;%3 次</source>
        <translation>%1  %2  %3 sittings</translation>
    </message>
    <message>
        <source>没有符合条件的受测者</source>
        <translation>No respondent matches</translation>
    </message>
    <message>
        <source>有警示</source>
        <translation>Has an alert</translation>
    </message>
    <message>
        <source>（分段不详）</source>
        <translation>(band limits unknown)</translation>
    </message>
    <message>
        <source>■ 警示</source>
        <translation>■ Alert</translation>
    </message>
    <message>
        <source>低于 %1</source>
        <translation>Below %1</translation>
    </message>
    <message>
        <source>≥ %1</source>
        <translation>≥ %1</translation>
    </message>
    <message>
        <source>完成日期</source>
        <translation>Date finished</translation>
    </message>
    <message>
        <source>%1 的得分变化，共 %2 次</source>
        <translation>Scores of %1 over %2 sittings</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>&amp;Group:</translation>
    </message>
    <message>
        <source>只看此分组及其下各组</source>
        <translation>Only this group and the groups under it</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>打印个人报告(&amp;P)…</source>
        <translation>&amp;Print person report…</translation>
    </message>
    <message>
        <source>导出个人报告 PDF(&amp;D)…</source>
        <translation>Person report as P&amp;DF…</translation>
    </message>
    <message>
        <source>修改资料(&amp;E)…</source>
        <translation>&amp;Edit details…</translation>
    </message>
    <message>
        <source>合并(&amp;M)…</source>
        <translation>&amp;Merge…</translation>
    </message>
    <message>
        <source>没有可以合并的其他受测者。</source>
        <translation>There is no other person to merge with.</translation>
    </message>
    <message>
        <source>合并受测者</source>
        <translation>Merge people</translation>
    </message>
    <message>
        <source>与“%1”合并的是（合并后用“%1”的编号、姓名、性别和出生日期）：</source>
        <translation>Merge with “%1” (the merged person keeps the number, name, sex and date of birth of “%1”):</translation>
    </message>
    <message>
        <source>打印个人报告</source>
        <translation>Print person report</translation>
    </message>
    <message>
        <source>导出个人报告</source>
        <translation>Export person report</translation>
    </message>
    <message>
        <source>个人报告-%1.pdf</source>
        <translation>person-report-%1.pdf</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>把“%1”的 %2 次测试并入“%3”？这些测试的编号、姓名、性别和出生日期将改为“%3”的；分组各自保留。此操作记入审计日志。</source>
        <translation>Merge the %2 sittings of “%1” into “%3”? Their number, name, sex and date of birth become those of “%3”; each keeps its group. This is recorded in the audit log.</translation>
    </message>
    <message>
        <source>此人的预警处理(&amp;A)…</source>
        <translation>&amp;Alerts of this person…</translation>
    </message>
</context>
<context>
    <name>lucen::app::PlanWindow</name>
    <message>
        <source>CSV（UTF-8 或 GBK）或 Excel 工作簿：编号、姓名、性别、出生日期、分组</source>
        <translation>CSV (UTF-8 or GBK) or Excel workbook: 编号, 姓名, 性别, 出生日期, 分组 (number, name, sex, birth date, group)</translation>
    </message>
    <message>
        <source>CSV（UTF-8 或 GBK）：编号、姓名、性别、出生日期、分组</source>
        <translation>CSV (UTF-8 or GBK): 编号, 姓名, 性别, 出生日期, 分组 (number, name, sex, birth date, group)</translation>
    </message>
    <message>
        <source>删除计划(&amp;D)</source>
        <translation>&amp;Delete plan</translation>
    </message>
    <message>
        <source>导出未测名单(&amp;X)…</source>
        <translation>E&amp;xport who has not taken it…</translation>
    </message>
    <message>
        <source>导出统计 CSV(&amp;V)…</source>
        <translation>Export statistics as CS&amp;V…</translation>
    </message>
    <message>
        <source>导出统计 PDF(&amp;F)…</source>
        <translation>Export statistics as PD&amp;F…</translation>
    </message>
    <message>
        <source>测评计划</source>
        <translation>Screening plans</translation>
    </message>
    <message>
        <source>计划(&amp;P)：</source>
        <translation>&amp;Plans:</translation>
    </message>
    <message>
        <source>新建计划(&amp;N)</source>
        <translation>&amp;New plan</translation>
    </message>
    <message>
        <source>导入名单(&amp;I)…</source>
        <translation>&amp;Import roster…</translation>
    </message>
    <message>
        <source>计划名称</source>
        <translation>Plan name</translation>
    </message>
    <message>
        <source>名单</source>
        <translation>Roster</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>留空为整个名单；多个分组以“;”分隔，如 信息学院/2024级</source>
        <translation>Empty for the whole roster; separate several groups with &quot;;&quot;, e.g. 信息学院/2024级</translation>
    </message>
    <message>
        <source>计划中的量表，空格键选中或取消</source>
        <translation>Scales of the plan; Space ticks or unticks one</translation>
    </message>
    <message>
        <source>开始日期</source>
        <translation>First day</translation>
    </message>
    <message>
        <source>结束日期</source>
        <translation>Last day</translation>
    </message>
    <message>
        <source>保存计划(&amp;S)</source>
        <translation>&amp;Save plan</translation>
    </message>
    <message>
        <source>名称(&amp;M)：</source>
        <translation>Na&amp;me:</translation>
    </message>
    <message>
        <source>名单(&amp;L)：</source>
        <translation>Roster &amp;list:</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>&amp;Groups:</translation>
    </message>
    <message>
        <source>量表(&amp;C)：</source>
        <translation>S&amp;cales:</translation>
    </message>
    <message>
        <source>开始日期(&amp;B)：</source>
        <translation>&amp;Begins:</translation>
    </message>
    <message>
        <source>结束日期(&amp;E)：</source>
        <translation>&amp;Ends:</translation>
    </message>
    <message>
        <source>按分组的完成情况：已测人数/应测人数</source>
        <translation>Completion by group: people who took it / people due</translation>
    </message>
    <message>
        <source>尚未完成的受测者与量表</source>
        <translation>People and the scales they have not taken yet</translation>
    </message>
    <message>
        <source>完成情况(&amp;T)：</source>
        <translation>Comple&amp;tion:</translation>
    </message>
    <message>
        <source>未测名单(&amp;U)：</source>
        <translation>Not taken yet (&amp;U):</translation>
    </message>
    <message>
        <source>完成情况(&amp;W)</source>
        <translation>&amp;Who took what</translation>
    </message>
    <message>
        <source>统计的量表</source>
        <translation>Scale of the statistics</translation>
    </message>
    <message>
        <source>统计的分组，与其下各组比较</source>
        <translation>Group of the statistics, compared with the groups under it</translation>
    </message>
    <message>
        <source>量表(&amp;A)：</source>
        <translation>Sc&amp;ale:</translation>
    </message>
    <message>
        <source>分组(&amp;O)：</source>
        <translation>Gr&amp;oup:</translation>
    </message>
    <message>
        <source>各组的人次、平均分、标准差、中位数、各结果段人次与警示</source>
        <translation>Sittings, mean, standard deviation, median, sittings per band and alerts of each group</translation>
    </message>
    <message>
        <source>统计表(&amp;Y)：</source>
        <translation>Figures b&amp;y group:</translation>
    </message>
    <message>
        <source>团体统计(&amp;K)</source>
        <translation>Group statistics (&amp;K)</translation>
    </message>
    <message>
        <source>删除计划</source>
        <translation>Delete plan</translation>
    </message>
    <message>
        <source>删除计划“%1”？名单与测试记录不受影响。</source>
        <translation>Delete the plan &quot;%1&quot;? Rosters and test records stay as they are.</translation>
    </message>
    <message>
        <source>导入名单</source>
        <translation>Import roster</translation>
    </message>
    <message>
        <source>名单 (*.csv *.xlsx);;CSV 文件 (*.csv)</source>
        <translation>Rosters (*.csv *.xlsx);;CSV files (*.csv)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>%1（%2 人）</source>
        <translation>%1 (%2 people)</translation>
    </message>
    <message>
        <source>%1&#x3000;%2 至 %3</source>
        <translation>%1  %2 to %3</translation>
    </message>
    <message>
        <source>新计划：填写后保存。</source>
        <translation>New plan: fill it in, then save it.</translation>
    </message>
    <message>
        <source>此计划的名单已不在。</source>
        <translation>This plan&apos;s roster is gone.</translation>
    </message>
    <message>
        <source>人数</source>
        <translation>People</translation>
    </message>
    <message>
        <source>（未分组）</source>
        <translation>(no group)</translation>
    </message>
    <message>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>%1 已测 %2/%3</source>
        <translation>%1 taken %2/%3</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>此计划没有量表。</source>
        <translation>This plan has no scales.</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>%1 %2 人次</source>
        <translation>%1 %2 sittings</translation>
    </message>
    <message>
        <source>各结果段人次：%1</source>
        <translation>Sittings per band: %1</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>各组平均分：%1</source>
        <translation>Mean score per group: %1</translation>
    </message>
    <message>
        <source>导出统计 CSV</source>
        <translation>Export statistics as CSV</translation>
    </message>
    <message>
        <source>%1-%2-团体统计.csv</source>
        <translation>%1-%2-group-statistics.csv</translation>
    </message>
    <message>
        <source>导出统计 PDF</source>
        <translation>Export statistics as PDF</translation>
    </message>
    <message>
        <source>%1-%2-团体统计.pdf</source>
        <translation>%1-%2-group-statistics.pdf</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>……另有 %1 处</source>
        <translation>…and %1 more</translation>
    </message>
    <message>
        <source>第 %1 行</source>
        <translation>Row %1</translation>
    </message>
    <message>
        <source>第 %1 行 %2 列（%3）</source>
        <translation>Row %1, column %2 (%3)</translation>
    </message>
    <message>
        <source>文件中没有表头。</source>
        <translation>The file has no header row.</translation>
    </message>
    <message>
        <source>%1：表头中没有“编号”列。</source>
        <translation>%1: the header has no &quot;编号&quot; (number) column.</translation>
    </message>
    <message>
        <source>%1：缺少编号。</source>
        <translation>%1: the number is missing.</translation>
    </message>
    <message>
        <source>%1：编号“%2”与第 %3 行重复。</source>
        <translation>%1: the number &quot;%2&quot; is already on row %3.</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的出生日期。</source>
        <translation>%1: &quot;%2&quot; is not a valid birth date.</translation>
    </message>
    <message>
        <source>%1：性别“%2”应为男、女或未填。</source>
        <translation>%1: the sex &quot;%2&quot; should be 男, 女 or 未填.</translation>
    </message>
    <message>
        <source>名单未导入</source>
        <translation>Roster not imported</translation>
    </message>
    <message>
        <source>“%1”有 %2 处错误，未导入任何人。请改正后再导入。</source>
        <translation>&quot;%1&quot; has %2 errors; nobody was imported. Correct them and import it again.</translation>
    </message>
    <message>
        <source>名单已导入</source>
        <translation>Roster imported</translation>
    </message>
    <message>
        <source>“%1”：已导入 %2 人。</source>
        <translation>&quot;%1&quot;: %2 people imported.</translation>
    </message>
    <message>
        <source>请填写计划名称。</source>
        <translation>Give the plan a name.</translation>
    </message>
    <message>
        <source>请先导入名单，再为计划选择名单。</source>
        <translation>Import a roster first, then choose it for the plan.</translation>
    </message>
    <message>
        <source>请至少选中一个量表（空格键选中）。</source>
        <translation>Tick at least one scale (Space ticks it).</translation>
    </message>
    <message>
        <source>结束日期早于开始日期。</source>
        <translation>The last day is before the first day.</translation>
    </message>
    <message>
        <source>计划未保存</source>
        <translation>Plan not saved</translation>
    </message>
    <message>
        <source>导出未测名单</source>
        <translation>Export who has not taken it</translation>
    </message>
    <message>
        <source>%1-未测名单.csv</source>
        <translation>%1-not-taken.csv</translation>
    </message>
    <message>
        <source>删除名单(&amp;R)…</source>
        <translation>&amp;Remove roster…</translation>
    </message>
    <message>
        <source>删除“名单”框中选中的名单</source>
        <translation>Removes the roster chosen in the &quot;Roster list&quot; box</translation>
    </message>
    <message>
        <source>计划中的每个人：各量表已测或未测</source>
        <translation>Everyone in the plan: each scale taken or not yet</translation>
    </message>
    <message>
        <source>每人完成情况(&amp;H)</source>
        <translation>Eac&amp;h person</translation>
    </message>
    <message>
        <source>已测</source>
        <translation>Taken</translation>
    </message>
    <message>
        <source>未测</source>
        <translation>Not yet</translation>
    </message>
    <message>
        <source>删除名单“%1”（%2 人）？测试记录不受影响。</source>
        <translation>Remove the roster &quot;%1&quot; (%2 people)? The test records stay as they are.</translation>
    </message>
    <message>
        <source>删除名单“%1”（%2 人）？有 %3 个计划用它，它们将不再显示完成情况。测试记录不受影响。</source>
        <translation>Remove the roster &quot;%1&quot; (%2 people)? %3 plans use it and will no longer show their completion. The test records stay as they are.</translation>
    </message>
    <message>
        <source>删除名单</source>
        <translation>Remove roster</translation>
    </message>
    <message>
        <source>统计的开始日期</source>
        <translation>First day of the statistics</translation>
    </message>
    <message>
        <source>统计的结束日期</source>
        <translation>Last day of the statistics</translation>
    </message>
    <message>
        <source>自(&amp;Q)：</source>
        <translation>From (&amp;Q):</translation>
    </message>
    <message>
        <source>至(&amp;Z)：</source>
        <translation>To (&amp;Z):</translation>
    </message>
</context>
<context>
    <name>lucen::app::RecordsFeature</name>
    <message>
        <source>受测者…</source>
        <translation>Respondent…</translation>
    </message>
    <message>
        <source>测试记录…</source>
        <translation>Test records…</translation>
    </message>
    <message>
        <source>本次测试已记录。</source>
        <translation>This test has been recorded.</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>Export PDF…</translation>
    </message>
    <message>
        <source>本次测试未能记录：</source>
        <translation>This test could not be recorded: </translation>
    </message>
    <message>
        <source>本次测试的结果已显示，但没有保存到测试记录中。
原因：</source>
        <translation>The result of this test is shown, but it was not saved in the test records.
Reason: </translation>
    </message>
    <message>
        <source>受测者：%1</source>
        <translation>Respondent: %1</translation>
    </message>
    <message>
        <source>匿名</source>
        <translation>anonymous</translation>
    </message>
    <message>
        <source>再试一次保存</source>
        <translation>Try saving again</translation>
    </message>
    <message>
        <source>未处理的预警：%1 条</source>
        <translation>Alerts not handled: %1</translation>
    </message>
</context>
<context>
    <name>lucen::app::RecordsWindow</name>
    <message>
        <source>测试记录 — 服务器 %1</source>
        <translation>Test records — server %1</translation>
    </message>
    <message>
        <source>测试记录</source>
        <translation>Test records</translation>
    </message>
    <message>
        <source>服务器上的测试记录：%1</source>
        <translation>Test records on the server: %1</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>忘记密码？使用恢复密钥…</source>
        <translation>Forgot the password? Use the recovery key…</translation>
    </message>
    <message>
        <source>测试记录没有密码保护：任何能用辅导员的账号登录服务器的人都能读到受测者的姓名、答案和得分。</source>
        <translation>The test records are not protected by a password: anyone who can log in to the server with the counsellors&apos; account can read the respondents&apos; names, answers and scores.</translation>
    </message>
    <message>
        <source>测试记录没有密码保护：任何使用这台计算机的人都能读到受测者的姓名、答案和得分。</source>
        <translation>The test records are not protected by a password: anyone using this computer can read the respondents&apos; names, answers and scores.</translation>
    </message>
    <message>
        <source>设置密码…</source>
        <translation>Set password…</translation>
    </message>
    <message>
        <source>姓名或编号中的文字</source>
        <translation>Text in the name or number</translation>
    </message>
    <message>
        <source>日期从</source>
        <translation>Date from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>只看有警示的</source>
        <translation>Only with alerts</translation>
    </message>
    <message>
        <source>查看报告…</source>
        <translation>View report…</translation>
    </message>
    <message>
        <source>删除…</source>
        <translation>Delete…</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出 PDF…</source>
        <translation>Export PDF…</translation>
    </message>
    <message>
        <source>修改密码…</source>
        <translation>Change password…</translation>
    </message>
    <message>
        <source>锁定</source>
        <translation>Lock</translation>
    </message>
    <message>
        <source>还没有测试记录（%1）。</source>
        <translation>There are no test records yet (%1).</translation>
    </message>
    <message>
        <source>密码不对，测试记录没有打开。</source>
        <translation>Wrong password; the test records were not opened.</translation>
    </message>
    <message>
        <source>正在解密：已显示 %1 条记录</source>
        <translation>Decrypting: %1 records shown</translation>
    </message>
    <message>
        <source>共 %1 条记录</source>
        <translation>%1 records</translation>
    </message>
    <message>
        <source>；其余记录读不出：</source>
        <translation>; the other records cannot be read: </translation>
    </message>
    <message>
        <source>（%1 条无法读取）</source>
        <translation> (%1 unreadable)</translation>
    </message>
    <message>
        <source>密码至少要有 8 个字符。</source>
        <translation>The password must have at least 8 characters.</translation>
    </message>
    <message>
        <source>两次输入的密码不一样。</source>
        <translation>The two passwords typed differ.</translation>
    </message>
    <message>
        <source>这不是这些测试记录的恢复密钥，或者输入有误。</source>
        <translation>This is not the recovery key of these test records, or it was mistyped.</translation>
    </message>
    <message>
        <source>新密码（至少 8 个字符）：</source>
        <translation>New password (at least 8 characters):</translation>
    </message>
    <message>
        <source>再输入一次：</source>
        <translation>Type it again:</translation>
    </message>
    <message>
        <source>修改密码</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>设置密码</source>
        <translation>Set password</translation>
    </message>
    <message>
        <source>设置密码后，只有输入密码才能读测试记录；受测者仍能照常测试并留下记录。
请务必记住密码：忘记密码，又没有恢复密钥，这些记录就再也读不出来。</source>
        <translation>With a password set, the test records can be read only after typing it; respondents still take tests and leave records as usual.
Do remember the password: without it and without the recovery key, these records can never be read again.</translation>
    </message>
    <message>
        <source>使用恢复密钥</source>
        <translation>Use the recovery key</translation>
    </message>
    <message>
        <source>恢复密钥：</source>
        <translation>Recovery key:</translation>
    </message>
    <message>
        <source>恢复密钥</source>
        <translation>Recovery key</translation>
    </message>
    <message>
        <source>密码已设置。下面是恢复密钥，只显示这一次：请打印或抄下来，和电脑分开锁好保管。忘记密码时，用它可以设置新密码；没有它，也没有密码，测试记录就再也读不出来。拿到它的人也能读所有记录。</source>
        <translation>The password is set. Below is the recovery key, shown this once only: print it or write it down and lock it away, apart from the computer. With it a new password can be set when the password is forgotten; without it and without the password, the test records can never be read again. Whoever holds it can read every record.</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>打印…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>测试记录的恢复密钥

</source>
        <translation>Recovery key of the test records

</translation>
    </message>
    <message>
        <source>全部量表</source>
        <translation>All scales</translation>
    </message>
    <message>
        <source>删除 %1 在 %2 的“%3”测试记录？删除后不能恢复。</source>
        <translation>Delete the test record of %1 at %2 for &quot;%3&quot;? A deleted record cannot be restored.</translation>
    </message>
    <message>
        <source>删除选中的 %1 条测试记录？删除后不能恢复。</source>
        <translation>Delete the %1 selected test records? Deleted records cannot be restored.</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>测试记录-%1.csv</source>
        <translation>test-records-%1.csv</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>恢复密钥的第 %1 组里有密钥不会有的字符。密钥只含字母 A–Z 和数字 2–7（数字 0 和 1 按字母 O 和 I 读）。</source>
        <translation>Group %1 of the recovery key holds a character no key has. A key holds only the letters A–Z and the digits 2–7 (the digits 0 and 1 are read as the letters O and I).</translation>
    </message>
    <message>
        <source>恢复密钥的长度不对：应当是 14 组，每组 4 个字符。</source>
        <translation>The recovery key has the wrong length: it is 14 groups of 4 characters.</translation>
    </message>
    <message>
        <source>恢复密钥的第 %1 组有误，请对照抄下的密钥检查这一组。</source>
        <translation>Group %1 of the recovery key is wrong; check this group against the key you wrote down.</translation>
    </message>
    <message>
        <source>恢复密钥有输入错误，请对照抄下的密钥逐组检查。</source>
        <translation>The recovery key has a typing error; check it group by group against the key you wrote down.</translation>
    </message>
    <message>
        <source>测试记录已锁定。请输入密码(&amp;P)：</source>
        <translation>The test records are locked. Enter the &amp;password:</translation>
    </message>
    <message>
        <source>受测者(&amp;R)：</source>
        <translation>&amp;Respondent:</translation>
    </message>
    <message>
        <source>量表(&amp;S)：</source>
        <translation>&amp;Scale:</translation>
    </message>
    <message>
        <source>起始日期</source>
        <translation>From date</translation>
    </message>
    <message>
        <source>结束日期</source>
        <translation>To date</translation>
    </message>
    <message>
        <source>服务器上的测试记录打不开：账号 %1 没有读取测试记录的权限。请用辅导员的账号登录。</source>
        <translation>The test records on the server cannot be opened: the login %1 may not read test records. Log in with the counsellors&apos; account.</translation>
    </message>
    <message>
        <source>服务器上的测试记录打不开。请检查网络和服务器，然后重新打开这个窗口。</source>
        <translation>The test records on the server cannot be opened. Check the network and the server, then open this window again.</translation>
    </message>
    <message>
        <source>CSV 写原样的值</source>
        <translation>Raw values in the CSV</translation>
    </message>
    <message>
        <source>不勾选时，以 = + - @ 开头的文字前加一个 &apos;，电子表格就不会把它当公式执行。只给把 CSV 当数据读的程序导出时才勾选。</source>
        <translation>When unticked, a &apos; goes before text starting with = + - @, so that a spreadsheet does not run it as a formula. Tick it only when exporting for a program that reads the CSV as data.</translation>
    </message>
    <message>
        <source>另一个程序正在读测试记录文件，它的日志没能清空：旧密钥可能还留在 %1-wal 里，直到那个程序关闭这个文件。请关闭它，再设置一次密码。</source>
        <translation>Another program is reading the test records file, so its log could not be emptied: the old key may stay in %1-wal until that program closes the file. Close it, then set the password once more.</translation>
    </message>
    <message>
        <source>这个密码太容易猜到（只有空格、同一个字符重复，或是最常见的密码之一），请换一个。</source>
        <translation>This password is too easy to guess (only spaces, one character repeated, or one of the most common passwords); please choose another.</translation>
    </message>
    <message>
        <source>显示恢复密钥</source>
        <translation>Show the recovery key</translation>
    </message>
    <message>
        <source>%1 条记录无法读取，没有导出：%2</source>
        <translation>%1 records could not be read and were not exported: %2</translation>
    </message>
    <message>
        <source>核对审计日志</source>
        <translation>Check the audit log</translation>
    </message>
    <message>
        <source>审计日志完整：%1 条记录，没有被删改的痕迹。</source>
        <translation>The audit log is whole: %1 entries, with no sign of deletion or change.</translation>
    </message>
    <message>
        <source>审计日志被删改过：从第 %1 条起对不上（%2）。</source>
        <translation>The audit log has been changed: it no longer fits from entry %1 on (%2).</translation>
    </message>
    <message>
        <source>新到的测试记录</source>
        <translation>New sittings</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>重新读取测试记录（F5）</source>
        <translation>Read the sittings again (F5)</translation>
    </message>
    <message>
        <source>%1 新到 %2 条测试记录。</source>
        <translation>%1: %2 new sittings arrived.</translation>
    </message>
    <message>
        <source>导出数据(&amp;X)</source>
        <translation>E&amp;xport data</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export data</translation>
    </message>
    <message>
        <source>SPSS 数据文件 (.sav)…</source>
        <translation>SPSS data file (.sav)…</translation>
    </message>
    <message>
        <source>Excel 工作簿 (.xlsx)…</source>
        <translation>Excel workbook (.xlsx)…</translation>
    </message>
    <message>
        <source>档案(&amp;D)…</source>
        <translation>Peop&amp;le…</translation>
    </message>
    <message>
        <source>测试数据-%1.%2</source>
        <translation>sittings-data-%1.%2</translation>
    </message>
    <message>
        <source>SPSS 数据文件 (*.sav)</source>
        <translation>SPSS data files (*.sav)</translation>
    </message>
    <message>
        <source>Excel 工作簿 (*.xlsx)</source>
        <translation>Excel workbooks (*.xlsx)</translation>
    </message>
    <message>
        <source>测评计划(&amp;J)…</source>
        <translation>Screening plans (&amp;J)…</translation>
    </message>
    <message>
        <source>预警处理(&amp;W)…</source>
        <translation>Alert follo&amp;w-up…</translation>
    </message>
    <message>
        <source>预警处理</source>
        <translation>Alert follow-up</translation>
    </message>
    <message>
        <source>未处理的预警：%1 条</source>
        <translation>Alerts not handled: %1</translation>
    </message>
</context>
<context>
    <name>lucen::app::RespondentDialog</name>
    <message>
        <source>受测者</source>
        <translation>Respondent</translation>
    </message>
    <message>
        <source>更换受测者后，题目中保存的上一位受测者的回答会被清除，新的受测者不会看到别人选过的答案。</source>
        <translation>When the respondent changes, the previous respondent&apos;s answers kept in the questions are cleared, so the new respondent never sees answers someone else chose.</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>Date of birth</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>以后的测试由谁来做？每一项都可以不填；全部留空表示匿名。</source>
        <translation>Who takes the next tests? Every field may be left empty; all empty means anonymous.</translation>
    </message>
    <message>
        <source>学号、工号或病历号</source>
        <translation>Student, staff or patient number</translation>
    </message>
    <message>
        <source>同一个人的各次测试靠编号联系在一起</source>
        <translation>The number links one person&apos;s sittings together</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>Sex</translation>
    </message>
    <message>
        <source>未填</source>
        <translation>Not given</translation>
    </message>
    <message>
        <source>男</source>
        <translation>Male</translation>
    </message>
    <message>
        <source>女</source>
        <translation>Female</translation>
    </message>
    <message>
        <source>如 2005-09-01</source>
        <translation>e.g. 2005-09-01</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>Age</translation>
    </message>
    <message>
        <source> 岁</source>
        <translation> years</translation>
    </message>
    <message>
        <source>或年龄(&amp;A)</source>
        <translation>or &amp;age</translation>
    </message>
    <message>
        <source>如 学院/年级/班级 或 部门/科室</source>
        <translation>e.g. school/year/class or department/unit</translation>
    </message>
    <message>
        <source>编号(&amp;N)：</source>
        <translation>&amp;Number:</translation>
    </message>
    <message>
        <source>姓名(&amp;M)：</source>
        <translation>Na&amp;me:</translation>
    </message>
    <message>
        <source>性别(&amp;S)：</source>
        <translation>&amp;Sex:</translation>
    </message>
    <message>
        <source>出生日期(&amp;B)：</source>
        <translation>Date of &amp;birth:</translation>
    </message>
    <message>
        <source>分组(&amp;G)：</source>
        <translation>&amp;Group:</translation>
    </message>
    <message>
        <source>填写有误</source>
        <translation>Not filled in correctly</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>出生日期“%1”不是有效的日期，请按“年-月-日”填写，如 2005-09-01。</source>
        <translation>The date of birth &quot;%1&quot; is not a date; write it as year-month-day, e.g. 2005-09-01.</translation>
    </message>
    <message>
        <source>出生日期 %1 晚于今天，请检查。</source>
        <translation>The date of birth %1 is after today; please check it.</translation>
    </message>
    <message>
        <source>出生日期 %1 早于 %2 年前，请检查。</source>
        <translation>The date of birth %1 is more than %2 years ago; please check it.</translation>
    </message>
    <message>
        <source>出生日期和年龄只需填一项：请清空其中一项（年龄选“未填”）。</source>
        <translation>Give either the date of birth or the age, not both: clear one of them (choose &quot;Not given&quot; for the age).</translation>
    </message>
    <message>
        <source>修改受测者资料</source>
        <translation>Edit person&apos;s details</translation>
    </message>
    <message>
        <source>改动的项写入此人的每一次测试；没有改动的项，各次测试保持各自原来的内容。</source>
        <translation>Changed fields are written into every sitting of this person; fields left unchanged keep what each sitting holds.</translation>
    </message>
</context>
<context>
    <name>lucen::app::WorklistModel</name>
    <message>
        <source>（有警示）</source>
        <translation>(alert)</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>Respondent</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>级别</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
</context>
<context>
    <name>lucen::content::Administration</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>，%1</source>
        <translation>, %1</translation>
    </message>
    <message>
        <source>声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!<byte value="xd"/><byte value="xd"/>得分：</source>
        <translation>Disclaimer: the scales, results and advice this program gives are for reference only and are not a basis for diagnosis or medical treatment!<byte value="xd"/><byte value="xd"/>Score: </translation>
    </message>
</context>
<context>
    <name>lucen::content::Norms</name>
    <message>
        <source>男</source>
        <translation>male</translation>
    </message>
    <message>
        <source>女</source>
        <translation>female</translation>
    </message>
    <message>
        <source>性别未填</source>
        <translation>sex not given</translation>
    </message>
    <message>
        <source>%1 岁</source>
        <translation>aged %1</translation>
    </message>
    <message>
        <source>年龄未填</source>
        <translation>age not given</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1～%2 岁</source>
        <translation>aged %1–%2</translation>
    </message>
    <message>
        <source>全体</source>
        <translation>everyone</translation>
    </message>
    <message>
        <source>T 分</source>
        <translation>T score</translation>
    </message>
    <message>
        <source>百分位</source>
        <translation>Percentile</translation>
    </message>
    <message>
        <source>%1：%2（常模：%3）</source>
        <translation>%1: %2 (norm group: %3)</translation>
    </message>
    <message>
        <source>无适用的常模组（%1），只给出原始分</source>
        <translation>No norm group applies (%1); the raw score only</translation>
    </message>
    <message>
        <source>原始分不在常模表内（常模：%1），只给出原始分</source>
        <translation>The raw score is not in the norm table (norm group: %1); the raw score only</translation>
    </message>
    <message>
        <source>没有原始分，不换算（常模：%1）</source>
        <translation>No raw score, so no standard score (norm group: %1)</translation>
    </message>
</context>
<context>
    <name>lucen::records::GroupReport</name>
    <message>
        <source>（未分组）</source>
        <translation>(no group)</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>人次</source>
        <translation>Sittings</translation>
    </message>
    <message>
        <source>平均分</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>标准差</source>
        <translation>Standard deviation</translation>
    </message>
    <message>
        <source>中位数</source>
        <translation>Median</translation>
    </message>
    <message>
        <source>警示人次</source>
        <translation>Sittings with an alert</translation>
    </message>
    <message>
        <source>警示比例</source>
        <translation>Share with an alert</translation>
    </message>
    <message>
        <source>%1平均分</source>
        <translation>%1 mean</translation>
    </message>
    <message>
        <source>%1标准差</source>
        <translation>%1 standard deviation</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>%1 至 %2</source>
        <translation>%1 to %2</translation>
    </message>
    <message>
        <source>%1 人次（%2）</source>
        <translation>%1 sittings (%2)</translation>
    </message>
    <message>
        <source>各结果段人次</source>
        <translation>Sittings per band</translation>
    </message>
    <message>
        <source>%1（%2 人次）</source>
        <translation>%1 (%2 sittings)</translation>
    </message>
    <message>
        <source>各组平均分</source>
        <translation>Mean score per group</translation>
    </message>
    <message>
        <source>%1 团体统计</source>
        <translation>%1 group statistics</translation>
    </message>
    <message>
        <source>分组：%1</source>
        <translation>Group: %1</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>日期：%1</source>
        <translation>Dates: %1</translation>
    </message>
    <message>
        <source>人次：%1；警示 %2 人次（%3）</source>
        <translation>Sittings: %1; with an alert: %2 (%3)</translation>
    </message>
</context>
<context>
    <name>lucen::records::PersonReport</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>姓名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>Sex</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>Date of birth</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>&#x3000;</source>
        <translation>   </translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>（分段不详）</source>
        <translation>(bands unknown)</translation>
    </message>
    <message>
        <source>灰色条带：结果分段</source>
        <translation>Grey stripes: result bands</translation>
    </message>
    <message>
        <source>个人测试报告</source>
        <translation>Personal test report</translation>
    </message>
    <message>
        <source>共 %1 次测试，%2 至 %3。</source>
        <translation>%1 sittings, %2 to %3.</translation>
    </message>
    <message>
        <source>各次测试（最新的在前）</source>
        <translation>Sittings (newest first)</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>因子</source>
        <translation>Factors</translation>
    </message>
    <message>
        <source>得分变化</source>
        <translation>Scores over time</translation>
    </message>
    <message>
        <source>（警示）</source>
        <translation> (alert)</translation>
    </message>
    <message>
        <source>%1，%2 次：%3</source>
        <translation>%1, %2 sittings: %3</translation>
    </message>
    <message>
        <source>此量表无分段界值。</source>
        <translation>This scale has no band limits.</translation>
    </message>
    <message>
        <source>分段界值：%1</source>
        <translation>Band limits: %1</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>分段不详：此量表已删去或改动。</source>
        <translation>Bands unknown: this scale was removed or changed.</translation>
    </message>
</context>
<context>
    <name>lucen::records::Report</name>
    <message>
        <source>注意：本次测试之后，此量表的内容已有改动，以下题目和结果按测试当时的内容列出。</source>
        <translation>Note: this scale&apos;s content has changed since this test was taken; the questions and results below are those of the time of the test.</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>Respondent</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>Sex</translation>
    </message>
    <message>
        <source>出生日期</source>
        <translation>Date of birth</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>分组</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>座位</source>
        <translation>Seat</translation>
    </message>
    <message>
        <source>开始时间</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>类别</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>无（未作答）</source>
        <translation>none (not answered)</translation>
    </message>
    <message>
        <source>%1&#x3000;%2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>题号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>题目</source>
        <translation>Question</translation>
    </message>
    <message>
        <source>所选</source>
        <translation>Answer chosen</translation>
    </message>
    <message>
        <source>分值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>记录编号 %1</source>
        <translation>Record id %1</translation>
    </message>
    <message>
        <source>（未询问）</source>
        <translation>(not asked)</translation>
    </message>
    <message>
        <source>标准分</source>
        <translation>Standard score</translation>
    </message>
    <message>
        <source>常模出处</source>
        <translation>Norm sources</translation>
    </message>
</context>
<context>
    <name>lucen::records::Sitting</name>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>匿名</source>
        <translation>anonymous</translation>
    </message>
</context>
<context>
    <name>lucen::records::SittingModel</name>
    <message>
        <source>！警示</source>
        <translation>! Alert</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>受测者</source>
        <translation>Respondent</translation>
    </message>
    <message>
        <source>量表</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>得分</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>警示</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>座位（登录名）</source>
        <translation>Seat (login)</translation>
    </message>
</context>
</TS>
